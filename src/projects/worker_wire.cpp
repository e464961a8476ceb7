/*
 * Turns a job or a worker's answer into one flat byte message and back. The encoders append fields
 * to a Writer and move its buffer out; the decoders pull the same fields in the same order from a
 * Reader, which checks each length against the bytes left before copying or allocating. No field
 * names or types are on the wire, so a change to an encoder needs the same change in its decoder.
 * Input that does not fit the format ends in MalformedMessage.
 */
#include "worker_wire.h"

#include <cstdint>
#include <cstring>

namespace orvane::projects::wire {
namespace {

constexpr char kJobTag[4] = {'O', 'V', 'J', '1'};
constexpr char kAnswerTag[4] = {'O', 'V', 'A', '1'};
constexpr std::uint8_t kRecords = 0;
constexpr std::uint8_t kFailure = 1;

class Writer {
 public:
  void bytes(const void* data, std::size_t size) {
    if (size == 0) return;
    const auto* begin = static_cast<const std::byte*>(data);
    out_.insert(out_.end(), begin, begin + size);
  }
  // The bytes of v go out as they lie in memory, so T must be trivially copyable; where T is
  // deduced, the argument's type fixes the width on the wire.
  template <class T>
  void value(T v) {
    bytes(&v, sizeof v);
  }
  void text(const std::string& s) {
    value<std::uint64_t>(s.size());
    bytes(s.data(), s.size());
  }
  void list(const std::vector<double>& values) {
    value<std::uint64_t>(values.size());
    bytes(values.data(), values.size() * sizeof(double));
  }
  std::vector<std::byte> take() { return std::move(out_); }

 private:
  std::vector<std::byte> out_;
};

// A forward-only cursor over bytes it does not own, so the span's storage must outlive it. pos_
// never passes the end, which keeps in_.size() - pos_ from wrapping around.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> in) : in_(in) {}
  void bytes(void* data, std::size_t size) {
    if (size > in_.size() - pos_) throw MalformedMessage("message ends too early");
    // An empty list has no storage: memcpy must not see its null pointer.
    if (size == 0) return;
    std::memcpy(data, in_.data() + pos_, size);
    pos_ += size;
  }
  template <class T>
  T value() {
    T v;
    bytes(&v, sizeof v);
    return v;
  }
  // Bounds an element count before the caller allocates for it. Dividing the bytes left avoids the
  // overflow that n * element_size could have: with 20 bytes left and 8-byte doubles, 20 / 8 gives
  // 2, so a count of 3 is refused.
  std::uint64_t count(std::size_t element_size) {
    auto n = value<std::uint64_t>();
    if (n > (in_.size() - pos_) / element_size) throw MalformedMessage("length beyond the message");
    return n;
  }
  std::string text() {
    std::string s(count(1), '\0');
    bytes(s.data(), s.size());
    return s;
  }
  std::vector<double> list() {
    std::vector<double> values(count(sizeof(double)));
    bytes(values.data(), values.size() * sizeof(double));
    return values;
  }
  void tag(const char (&expected)[4]) {
    char got[4];
    bytes(got, 4);
    if (std::memcmp(got, expected, 4) != 0) throw MalformedMessage("unknown message tag");
  }
  void finish() const {
    if (pos_ != in_.size()) throw MalformedMessage("unexpected bytes after the message");
  }

 private:
  std::span<const std::byte> in_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::byte> encode_job(const ChunkJob& job) {
  Writer w;
  w.bytes(kJobTag, 4);
  w.text(job.resource_path.string());
  w.text(job.video_path.string());
  w.text(job.output_dir.string());
  w.value<std::int64_t>(job.chunk.start_frame);
  w.value<std::int64_t>(job.chunk.last_frame);
  return w.take();
}

ChunkJob decode_job(std::span<const std::byte> bytes) {
  Reader r(bytes);
  r.tag(kJobTag);
  ChunkJob job;
  job.resource_path = r.text();
  job.video_path = r.text();
  job.output_dir = r.text();
  job.chunk.start_frame = r.value<std::int64_t>();
  job.chunk.last_frame = r.value<std::int64_t>();
  r.finish();
  return job;
}

std::vector<std::byte> encode_answer(const WorkerAnswer& answer) {
  Writer w;
  w.bytes(kAnswerTag, 4);
  if (const auto* failure = std::get_if<WorkerFailure>(&answer)) {
    w.value(kFailure);
    w.text(failure->message);
    return w.take();
  }
  const auto& records = std::get<FrameRecords>(answer);
  w.value(kRecords);
  w.value<std::uint64_t>(records.size());
  for (const FrameRecord& record : records) {
    // The width comes from the field, so y_scale must stay a double to match value<double>() in
    // decode_answer. The five lists follow in the order decode_answer reads them; an empty one
    // still takes its 8-byte length.
    w.value(record.y_scale);
    for (const auto* list :
         {&record.face_lm, &record.blendshapes, &record.pose_full, &record.lh, &record.rh})
      w.list(*list);
  }
  return w.take();
}

WorkerAnswer decode_answer(std::span<const std::byte> bytes) {
  Reader r(bytes);
  r.tag(kAnswerTag);
  auto kind = r.value<std::uint8_t>();
  if (kind == kFailure) {
    WorkerFailure failure{r.text()};
    r.finish();
    return failure;
  }
  if (kind != kRecords) throw MalformedMessage("unknown answer kind");
  // Each record takes at least its y_scale and five list lengths.
  FrameRecords records(r.count(6 * sizeof(std::uint64_t)));
  for (FrameRecord& record : records) {
    record.y_scale = r.value<double>();
    for (auto* list :
         {&record.face_lm, &record.blendshapes, &record.pose_full, &record.lh, &record.rh})
      *list = r.list();
  }
  r.finish();
  return records;
}

}  // namespace orvane::projects::wire
