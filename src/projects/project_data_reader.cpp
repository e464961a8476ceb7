/*
 * Parses project data, a JSON list of frame records, straight into vectors of doubles without
 * building a document tree. A sliding input window supplies the bytes from memory or from a file
 * descriptor, and a recursive descent parser walks over it, asking for more bytes before it looks
 * at them. Each record must hold every known key exactly once, in whatever order, while unknown
 * keys are checked for syntax and dropped. Errors surface as ProjectDataError with the source name
 * and a byte offset or record number.
 */
#include "orvane/projects/project_data.h"

#include "orvane/files/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace orvane::projects {
namespace {

// Also the upper limit for what fill() can be asked for, so it must stay above kMaxNumberChars.
constexpr std::size_t kBufferBytes = 1 << 20;
// A number token longer than this is refused; the writer's longest is 26 characters.
constexpr std::size_t kMaxNumberChars = 512;
// Bounds the recursion of skip_value(), so that deeply nested input ends in an error and not in an
// exhausted stack.
constexpr int kMaxNesting = 256;

// The JSON text, whole in memory or read from a file in pieces. `pos`..`end` is what is at
// hand; fill() slides it forward without ever splitting what the parser asked for.
class JsonInput {
 public:
  // With `eof_` set from the start, fill() does not read or touch the empty buffer. The text is
  // not copied and must outlive this object.
  explicit JsonInput(std::string_view text)
      : pos(text.data()), end(text.data() + text.size()), base_(text.data()), eof_(true) {}

  // Starts with an empty window, so the first fill() does the first read. The descriptor is
  // borrowed: the caller closes it.
  JsonInput(int fd, std::string source) : buffer_(kBufferBytes), fd_(fd), source_(source) {
    pos = end = base_ = buffer_.data();
  }

  // True when at least `n` bytes are at hand; false only at the end of the text.
  bool fill(std::size_t n) {
    // Pointers into the window taken before a call that has to refill are stale afterwards,
    // because the remaining bytes move to the front of the buffer.
    if (static_cast<std::size_t>(end - pos) >= n) return true;
    if (eof_) return false;
    std::size_t left = static_cast<std::size_t>(end - pos);
    // Must be added before `base_` and `pos` are reset, or offset() would lose the bytes already
    // passed.
    consumed_ += static_cast<std::uint64_t>(pos - base_);
    // The two ranges can overlap, which memcpy does not allow.
    std::memmove(buffer_.data(), pos, left);
    pos = base_ = buffer_.data();
    end = pos + left;
    // A read may deliver less than asked for, so it is repeated until `n` bytes are there or the
    // file ends. With 10 bytes left, the first read asks for up to 1048566 more behind them.
    while (static_cast<std::size_t>(end - pos) < n && !eof_) {
      ssize_t got = ::read(fd_, const_cast<char*>(end), buffer_.size() - left);
      if (got < 0) {
        // A signal that interrupts the read is no error; the same read is tried again.
        if (errno == EINTR) continue;
        throw ProjectDataError("cannot read " + source_ + ": " + std::strerror(errno));
      }
      if (got == 0) eof_ = true;
      end += got;
      left += static_cast<std::size_t>(got);
    }
    return static_cast<std::size_t>(end - pos) >= n;
  }

  std::uint64_t offset() const { return consumed_ + static_cast<std::uint64_t>(pos - base_); }

  // The parser moves `pos` itself, but only over bytes that fill() has confirmed, and does not
  // pass `end`.
  const char* pos;
  const char* end;

 private:
  std::vector<char> buffer_;
  const char* base_;
  int fd_ = -1;
  bool eof_ = false;
  std::uint64_t consumed_ = 0;
  std::string source_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The values double as indexes into kKeyNames and into the `seen` flags, so both lists must keep
// the same order, with `other` last.
enum class Key { y_scale, face_lm, blendshapes, pose_full, lh, rh, other };
constexpr const char* kKeyNames[] = {"y_scale", "face_lm", "blendshapes", "pose_full", "lh", "rh"};
constexpr std::size_t kKeyCount = 6;

Key key_of(std::string_view name) {
  for (std::size_t i = 0; i < kKeyCount; ++i)
    if (name == kKeyNames[i]) return static_cast<Key>(i);
  return Key::other;
}

// The only lengths a list may have besides 0; 0 here means any length.
std::size_t full_length(Key key) {
  switch (key) {
    case Key::face_lm:
      return kFaceValues;
    case Key::blendshapes:
      return kBlendshapeValues;
    case Key::pose_full:
      return kPoseValues;
    case Key::lh:
    case Key::rh:
      return kHandValues;
    default:
      return 0;
  }
}

// Methods leave `pos` just behind what they consumed, and white space is skipped on the way to the
// next token. Both the input and the source name are held by reference and must outlive the
// parser.
class ProjectDataParser {
 public:
  ProjectDataParser(JsonInput& in, std::string_view source) : in_(in), source_(source) {}

  FrameRecords parse() {
    FrameRecords records;
    skip_byte_order_mark();
    expect('[', "'[' opening the list of frame records");
    if (peek() == ']') {
      ++in_.pos;
    } else {
      while (true) {
        // Set before the record is parsed so that errors inside it can name its index.
        record_ = records.size();
        records.push_back(parse_record());
        char next = take();
        if (next == ']') break;
        if (next != ',') syntax_error("expected ',' or ']' after a frame record");
      }
    }
    // An error behind the list belongs to no record, so the message must not name the last one.
    record_.reset();
    // peek() gives '\0' both at the end and for a NUL byte in the text; fill(1) tells them apart,
    // so a trailing NUL is refused.
    if (peek() != '\0' || in_.fill(1)) syntax_error("unexpected text after the list of records");
    return records;
  }

 private:
  [[noreturn]] void syntax_error(const std::string& what) {
    std::string where = record_ ? ", in record " + std::to_string(*record_) : "";
    throw ProjectDataError(std::string(source_) + ": not valid JSON at byte " +
                           std::to_string(in_.offset()) + where + ": " + what);
  }

  // For well-formed JSON with the wrong content. It reads `record_` unchecked, so it may be called
  // only while a record is being parsed.
  [[noreturn]] void content_error(const std::string& what) {
    throw ProjectDataError(std::string(source_) + ": record " + std::to_string(*record_) + ": " +
                           what);
  }

  // Editors that save UTF-8 with a byte order mark are common; JSON readers may ignore it, and
  // video_info.json's reader does. UTF-16 is named, as "expected '['" would not tell why.
  void skip_byte_order_mark() {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    // A text shorter than the mark, such as "[]", makes fill() return false and is left untouched.
    if (in_.fill(kUtf8Mark.size()) && std::string_view(in_.pos, kUtf8Mark.size()) == kUtf8Mark) {
      in_.pos += kUtf8Mark.size();
      return;
    }
    if (in_.fill(2)) {
      const std::string_view start(in_.pos, 2);
      if (start == "\xFF\xFE" || start == "\xFE\xFF")
        syntax_error("the text starts with a UTF-16 byte order mark; project data is UTF-8");
    }
  }

  // The next character that is not white space, or '\0' at the end of the text.
  char peek() {
    while (true) {
      while (in_.pos != in_.end) {
        char c = *in_.pos;
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
        ++in_.pos;
      }
      if (!in_.fill(1)) return '\0';
    }
  }

  // The next character that is not white space, consumed.
  char take() {
    char c = peek();
    // A NUL byte in the text is returned like another character, and the caller then rejects it as
    // unexpected.
    if (c == '\0' && !in_.fill(1)) syntax_error("the text ends too early");
    ++in_.pos;
    return c;
  }

  void expect(char wanted, const char* what) {
    if (peek() != wanted) syntax_error(std::string("expected ") + what);
    ++in_.pos;
  }

  FrameRecord parse_record() {
    FrameRecord record;
    bool seen[kKeyCount] = {};
    if (peek() != '{') {
      // Reached for a list cut off behind a comma or its opening bracket, where "is not a JSON
      // object" would mislead.
      if (peek() == '\0') syntax_error("the text ends inside the list");
      content_error("is not a JSON object");
    }
    ++in_.pos;
    if (peek() == '}') {
      ++in_.pos;
    } else {
      while (true) {
        // A string is required after each comma, so a trailing comma as in {"lh":[],} is refused.
        std::string name = parse_string();
        expect(':', "':' after a key");
        Key key = key_of(name);
        if (key == Key::other) {
          skip_value(0);
        } else {
          std::size_t index = static_cast<std::size_t>(key);
          // Only known keys are checked for repeats; an unknown key may occur more than once.
          if (seen[index]) content_error("key \"" + name + "\" appears twice");
          seen[index] = true;
          if (key == Key::y_scale)
            record.y_scale = parse_number(key, 0);
          else
            parse_list(key, field(record, key));
        }
        char next = take();
        if (next == '}') break;
        if (next != ',') syntax_error("expected ',' or '}' in a frame record");
      }
    }
    // Runs for an empty object as well, which therefore fails on the first key.
    for (std::size_t i = 0; i < kKeyCount; ++i)
      if (!seen[i]) content_error(std::string("key \"") + kKeyNames[i] + "\" is missing");
    return record;
  }

  // The default covers `rh`; y_scale and unknown keys must be handled before this is called, as
  // parse_record() does.
  static std::vector<double>& field(FrameRecord& record, Key key) {
    switch (key) {
      case Key::face_lm:
        return record.face_lm;
      case Key::blendshapes:
        return record.blendshapes;
      case Key::pose_full:
        return record.pose_full;
      case Key::lh:
        return record.lh;
      default:
        return record.rh;
    }
  }

  void parse_list(Key key, std::vector<double>& target) {
    const std::string name = kKeyNames[static_cast<std::size_t>(key)];
    if (peek() != '[') content_error("\"" + name + "\" is not a list of numbers");
    ++in_.pos;
    // Clearing keeps the capacity, so later lists reuse the memory grown by earlier ones.
    scratch_.clear();
    if (peek() == ']') {
      ++in_.pos;
    } else {
      while (true) {
        // The current size is the index of the number about to be read, which is what an error has
        // to name.
        scratch_.push_back(parse_number(key, scratch_.size()));
        char next = take();
        if (next == ']') break;
        if (next != ',') syntax_error("expected ',' or ']' in \"" + name + "\"");
      }
    }
    std::size_t full = full_length(key);
    // An empty list is accepted for each key, whatever its full length.
    if (full != 0 && !scratch_.empty() && scratch_.size() != full)
      content_error("\"" + name + "\" holds " + std::to_string(scratch_.size()) +
                    " numbers; it must hold 0 or " + std::to_string(full));
    // Assigning from the scratch list gives exactly the capacity needed.
    target.assign(scratch_.begin(), scratch_.end());
  }

  [[noreturn]] void not_a_number(Key key, std::size_t element) {
    if (key == Key::other) syntax_error("expected a number");
    std::string name = std::string("\"") + kKeyNames[static_cast<std::size_t>(key)] + "\"";
    if (key == Key::y_scale) content_error(name + " is not a number");
    content_error(name + " element " + std::to_string(element) + " is not a number");
  }

  // A JSON number, checked against JSON's grammar, read exactly. `key` and `element` name it
  // in errors (Key::other: a value that is only read past).
  double parse_number(Key key, std::size_t element) {
    char first = peek();
    if (first != '-' && !is_digit(first)) {
      if (first == '\0') syntax_error("the text ends where a number belongs");
      not_a_number(key, element);
    }
    // The whole token must lie in one piece for from_chars. The result is ignored because fewer
    // bytes are normal near the end of the text; peek() has already ensured at least one.
    in_.fill(kMaxNumberChars);
    const char* begin = in_.pos;
    const char* limit = in_.end - begin > static_cast<std::ptrdiff_t>(kMaxNumberChars)
                            ? begin + kMaxNumberChars
                            : in_.end;
    const char* p = begin;
    if (*p == '-') ++p;
    if (p == limit || !is_digit(*p)) syntax_error("malformed number");
    // JSON allows no leading zeros: of "01" only the 0 is taken, and the caller then fails on the
    // 1 where it expects a comma or a closing bracket.
    if (*p == '0') {
      ++p;
    } else {
      while (p != limit && is_digit(*p)) ++p;
    }
    if (p != limit && *p == '.') {
      ++p;
      if (p == limit || !is_digit(*p)) syntax_error("malformed number");
      while (p != limit && is_digit(*p)) ++p;
    }
    if (p != limit && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != limit && (*p == '+' || *p == '-')) ++p;
      if (p == limit || !is_digit(*p)) syntax_error("malformed number");
      while (p != limit && is_digit(*p)) ++p;
    }
    // The scan stopped at the cap, so the token might go on beyond it and must not be taken as
    // complete.
    if (p == begin + kMaxNumberChars) syntax_error("number too long");
    double value = 0.0;
    auto [stop, error] = std::from_chars(begin, p, value);
    // The grammar was checked above, so this mainly catches range: 1e999 is valid JSON but
    // overflows a double.
    if (error != std::errc() || stop != p)
      content_error(std::string(begin, p) + " cannot be held as a 64-bit number");
    in_.pos = p;
    return value;
  }

  // Returns the text between the quotes with escapes decoded, also when the caller drops it.
  std::string parse_string() {
    if (peek() != '"') syntax_error("expected a key in double quotes");
    ++in_.pos;
    std::string text;
    while (true) {
      // Asking for one byte at a time lets a string run across any number of refills, so its
      // length is not limited by the buffer.
      if (!in_.fill(1)) syntax_error("the text ends inside a string");
      char c = *in_.pos++;
      if (c == '"') return text;
      // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is
      // signed and would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) syntax_error("control character in a string");
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      if (!in_.fill(1)) syntax_error("the text ends inside a string");
      char escaped = *in_.pos++;
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          text.push_back(escaped);
          break;
        case 'b':
          text.push_back('\b');
          break;
        case 'f':
          text.push_back('\f');
          break;
        case 'n':
          text.push_back('\n');
          break;
        case 'r':
          text.push_back('\r');
          break;
        case 't':
          text.push_back('\t');
          break;
        case 'u':
          append_code_unit(text);
          break;
        default:
          syntax_error("unknown escape in a string");
      }
    }
  }

  // Keys are compared as UTF-8; a lone surrogate simply never matches a known key.
  void append_code_unit(std::string& text) {
    if (!in_.fill(4)) syntax_error("the text ends inside a string");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char h = *in_.pos++;
      // 16 is no hex digit's value, so it marks a character that is not one.
      unsigned digit = is_digit(h)              ? unsigned(h - '0')
                       : (h >= 'a' && h <= 'f') ? unsigned(h - 'a' + 10)
                       : (h >= 'A' && h <= 'F') ? unsigned(h - 'A' + 10)
                                                : 16u;
      if (digit == 16) syntax_error("malformed \\u escape");
      value = value * 16 + digit;
    }
    if (value < 0x80) {
      text.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (value >> 6)));
      text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xE0 | (value >> 12)));
      text.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }

  // Values of keys a frame record does not have are read past, whatever they hold.
  void skip_value(int depth) {
    // The outermost value has depth 0, so 256 levels inside it are accepted and the next one is
    // refused.
    if (depth > kMaxNesting) syntax_error("nesting too deep");
    char c = peek();
    if (c == '"') {
      parse_string();
    } else if (c == '-' || is_digit(c)) {
      parse_number(Key::other, 0);
    } else if (c == '[' || c == '{') {
      char close = c == '[' ? ']' : '}';
      ++in_.pos;
      // The empty case is handled apart because the loop expects a value, or a key, on each pass.
      if (peek() == close) {
        ++in_.pos;
        return;
      }
      while (true) {
        if (close == '}') {
          parse_string();
          expect(':', "':' after a key");
        }
        skip_value(depth + 1);
        char next = take();
        if (next == close) return;
        if (next != ',') syntax_error("expected ',' between values");
      }
    } else {
      skip_literal();
    }
  }

  void skip_literal() {
    for (std::string_view word : {"true", "false", "null"}) {
      // Only the word itself is compared. In "nullx" the x is left over and fails in the caller as
      // an unexpected character.
      if (in_.fill(word.size()) && std::string_view(in_.pos, word.size()) == word) {
        in_.pos += word.size();
        return;
      }
    }
    syntax_error("expected a value");
  }

  JsonInput& in_;
  std::string_view source_;
  std::optional<std::size_t> record_;
  std::vector<double> scratch_;
};

}  // namespace

FrameRecords read_project_data(std::string_view json, std::string_view source) {
  JsonInput input(json);
  return ProjectDataParser(input, source).parse();
}

FrameRecords read_project_data_file(const std::filesystem::path& path) {
  // Any size is fine (long videos give GBs), but only a regular file: a FIFO would never end.
  int fd = -1;
  // Kept apart from the block below, as there is no descriptor to close when opening fails.
  try {
    fd = files::open_regular_file(path);
  } catch (const files::FileRefused& refused) {
    throw ProjectDataError("cannot read " + path.string() + ": " + refused.what());
  }
  try {
    JsonInput input(fd, path.string());
    // The temporary path string lives until the end of this full expression, so the parser's view
    // of it stays valid while parse() runs.
    FrameRecords records = ProjectDataParser(input, path.string()).parse();
    ::close(fd);
    return records;
  } catch (...) {
    ::close(fd);
    // The rethrow keeps the original type, so callers see the parser's or reader's own error.
    throw;
  }
}

}  // namespace orvane::projects
