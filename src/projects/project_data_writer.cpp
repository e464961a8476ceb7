/*
 * Writes frame records as compact JSON, either into a string or through an atomic file write. One
 * set of templates produces the text for both, so the two outputs have the same form. Values are
 * checked to be finite before the first byte is written, because JSON has no NaN or infinity and
 * the number writer relies on that check.
 */
#include "orvane/projects/atomic_file.h"
#include "orvane/projects/project_data.h"

#include <charconv>
#include <cmath>
#include <string>

namespace orvane::projects {
namespace {

// Longest shortest-round-trip form of a double ("-2.2250738585072014e-308") plus ".0".
constexpr std::size_t kMaxNumberChars = 32;

// Offers the four calls that the templates use on a sink: write, put, reserve and commit. The
// string is borrowed and must outlive it.
class StringSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  void write(std::string_view bytes) { text_.append(bytes); }
  void put(char c) { text_.push_back(c); }
  // The pointer is valid only until the string changes, so commit() must follow before other
  // output is added.
  char* reserve(std::size_t n) {
    start_ = text_.size();
    text_.resize(start_ + n);
    return text_.data() + start_;
  }
  // Cuts off the reserved characters that were not used, counted from where reserve() began.
  void commit(std::size_t n) { text_.resize(start_ + n); }

 private:
  std::string& text_;
  std::size_t start_ = 0;
};

void check_finite(double value, std::size_t frame, const char* key) {
  if (!std::isfinite(value))
    throw ProjectDataError("frame " + std::to_string(frame) + ": \"" + key +
                           "\" holds a value JSON cannot represent (" + std::to_string(value) +
                           ")");
}

// A pass of its own over all records, so a bad value in the last frame is found before output
// starts.
void check_all_finite(const FrameRecords& records) {
  for (std::size_t frame = 0; frame < records.size(); ++frame) {
    const FrameRecord& record = records[frame];
    check_finite(record.y_scale, frame, "y_scale");
    const std::pair<const char*, const std::vector<double>*> lists[] = {
        {"face_lm", &record.face_lm},
        {"blendshapes", &record.blendshapes},
        {"pose_full", &record.pose_full},
        {"lh", &record.lh},
        {"rh", &record.rh}};
    for (const auto& [key, values] : lists)
      for (double value : *values) check_finite(value, frame, key);
  }
}

// Shortest text that reads back to the same double. A bare integer ("-0", "100") would be
// typed as an integer by many readers and lose the sign of -0, so it gets ".0".
template <class Sink>
void write_number(Sink& sink, double value) {
  char* begin = sink.reserve(kMaxNumberChars);
  // Two characters are held back for a possible ".0". The value 100 comes out as "100" and becomes
  // "100.0", while 0.5 and 1e+22 stay as they are.
  char* end = std::to_chars(begin, begin + kMaxNumberChars - 2, value).ptr;
  bool has_fraction_or_exponent = false;
  for (const char* c = begin; c != end; ++c)
    if (*c == '.' || *c == 'e') {
      has_fraction_or_exponent = true;
      break;
    }
  if (!has_fraction_or_exponent) {
    *end++ = '.';
    *end++ = '0';
  }
  sink.commit(static_cast<std::size_t>(end - begin));
}

// The key text brings its own leading comma, so a list can only follow another member of the
// object. An empty vector gives [].
template <class Sink>
void write_list(Sink& sink, std::string_view key_and_colon, const std::vector<double>& values) {
  sink.write(key_and_colon);
  sink.put('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) sink.put(',');
    write_number(sink, values[i]);
  }
  sink.put(']');
}

// Emits each key even when its list is empty, because the reader refuses a record that lacks one.
template <class Sink>
void write_records(Sink& sink, const FrameRecords& records) {
  sink.put('[');
  for (std::size_t frame = 0; frame < records.size(); ++frame) {
    const FrameRecord& record = records[frame];
    if (frame != 0) sink.put(',');
    sink.write("{\"y_scale\":");
    write_number(sink, record.y_scale);
    write_list(sink, ",\"face_lm\":", record.face_lm);
    write_list(sink, ",\"blendshapes\":", record.blendshapes);
    write_list(sink, ",\"pose_full\":", record.pose_full);
    write_list(sink, ",\"lh\":", record.lh);
    write_list(sink, ",\"rh\":", record.rh);
    sink.put('}');
  }
  sink.put(']');
}

}  // namespace

std::string encode_project_data(const FrameRecords& records) {
  check_all_finite(records);
  std::string text;
  StringSink sink(text);
  write_records(sink, records);
  return text;
}

void write_project_data_file(const std::filesystem::path& path, const FrameRecords& records) {
  try {
    // Checked outside the atomic write so that the path can be put in front of the message, which
    // by itself names only frame and key.
    check_all_finite(records);
  } catch (const ProjectDataError& error) {
    throw ProjectDataError("cannot write " + path.string() + ": " + error.what());
  }
  try {
    write_file_atomically(path, [&](FileSink& sink) { write_records(sink, records); });
  } catch (const std::runtime_error& error) {
    // Converts failures of the file layer, so that callers have a single error type to catch for
    // writing.
    throw ProjectDataError(error.what());
  }
}

}  // namespace orvane::projects
