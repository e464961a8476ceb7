/*
 * Builds the message about frames missing from a video by filling named fields in label templates.
 * One line covers undecodable frames and their places, another a stream that ends early; the text
 * is empty when neither applies.
 */
#include "orvane/window/missing_frames_text.h"

namespace orvane::window {

namespace {

// The label with each "{name}" replaced by its value.
std::string filled(std::string text,
                   std::initializer_list<std::pair<const char*, std::string>> values) {
  for (const auto& [name, value] : values) {
    const std::string field = std::string("{") + name + "}";
    // The search goes on behind the inserted value, so a value that contains its own field name
    // cannot cause an endless loop.
    for (auto at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size()))
      text.replace(at, field.size(), value);
  }
  return text;
}

}  // namespace

std::string missing_frames_text(const projects::VideoFrameCount& count, app::Labels& labels) {
  std::string text;
  if (!count.undecodable.empty()) {
    std::string places;
    for (const projects::UndecodableFrames& gap : count.undecodable) {
      if (!places.empty()) places += ", ";
      places += filled(
          labels.get("Undecodable Place"),
          {{"count", std::to_string(gap.count)}, {"frame", std::to_string(gap.before_frame)}});
    }
    text = filled(labels.get("Undecodable Frames"),
                  {{"count", std::to_string(count.undecodable_frames())}, {"places", places}});
  }
  // Undecodable frames are accounted for above. With 100 listed and 95 decoded, 3 undecodable
  // frames leave 2 unexplained and add this line, while 5 do not.
  if (count.listed > count.decoded + count.undecodable_frames()) {
    if (!text.empty()) text += "\n";
    text += filled(labels.get("Stream Ends Early"), {{"listed", std::to_string(count.listed)},
                                                     {"decoded", std::to_string(count.decoded)}});
  }
  return text;
}

}  // namespace orvane::window
