#pragma once

namespace orvane::app {

// Built-in data of the program.
class Data {
 public:
  // The English label table as a JSON object from key to text, UTF-8.
  static const char* get_english_labels_json();
};

}  // namespace orvane::app
