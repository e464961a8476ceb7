/*
 * Supplies the interface texts by key, from the built-in English table or from a
 * label_japanese.json in the application folder. A usable replacement becomes the active table and
 * English stays behind it, so a lookup tries the active table, then English, then falls back to
 * the key itself. Problems with the replacement are logged and do not stop the program.
 */
#include "orvane/app/labels.h"

#include "orvane/app/data.h"
#include "orvane/files/regular_file.h"

#include <nlohmann/json.hpp>

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> english_table() {
  return nlohmann::json::parse(Data::get_english_labels_json())
      .get<std::map<std::string, std::string>>();
}

// The text entries of a replacement table; entries that are not texts are left out.
// The label table is a few kilobytes.
constexpr std::size_t kMaxLabelFileBytes = 1 << 20;

// Throws when the file cannot be parsed or its top level is not an object; load catches that and
// falls back to English.
std::map<std::string, std::string> read_replacement(const fs::path& file, Log& log) {
  const auto json = nlohmann::json::parse(files::read_regular_file(file, kMaxLabelFileBytes));
  if (!json.is_object()) throw std::runtime_error("is not a JSON object");
  std::map<std::string, std::string> table;
  for (const auto& [key, value] : json.items()) {
    if (value.is_string()) {
      table[key] = value.get<std::string>();
    } else {
      // A bad entry costs only its own key, because get then finds the English text for it.
      log.log_message("label_japanese.json: label is not a text: " + key);
    }
  }
  return table;
}

}  // namespace

Labels::Labels(std::map<std::string, std::string> english,
               std::map<std::string, std::string> active, Active which, Log* log)
    : english_(std::move(english)),
      active_(std::move(active)),
      is_replacement_(which == Active::kReplacement),
      log_(log) {}

Labels Labels::english() {
  auto table = english_table();
  return Labels(table, table, Active::kEnglish, nullptr);
}

Labels Labels::load(const fs::path& application_path, Log& log) {
  auto english = english_table();
  const fs::path file = application_path / "label_japanese.json";
  std::error_code error;
  // With the error_code overload a failed check counts as an absent file, so English is used
  // without a log line.
  if (!fs::exists(file, error)) return Labels(english, english, Active::kEnglish, &log);
  try {
    // This runs before english is moved from, so a throw here leaves the table whole for the
    // fallback below.
    auto replacement = read_replacement(file, log);
    return Labels(std::move(english), std::move(replacement), Active::kReplacement, &log);
  } catch (const std::exception& failure) {
    log.log_message("label_japanese.json ignored, English labels used: " + file.string() + ": " +
                    failure.what());
    return Labels(english, english, Active::kEnglish, &log);
  }
}

std::map<std::string, std::string, std::less<>> Labels::resolved_table() {
  std::map<std::string, std::string, std::less<>> table(active_.begin(), active_.end());
  // Going through get fills the gaps and logs them. With active {a: X} and English {a: A, b: B}
  // the result is {a: X, b: B}, and b is reported.
  for (const auto& [key, text] : english_) table[key] = get(key);
  return table;
}

const std::string& Labels::get(const std::string& key) {
  if (const auto found = active_.find(key); found != active_.end()) return found->second;
  // The insert succeeds just once per key, so repeated lookups log one line. Labels::english()
  // passes no log and stays silent.
  if (log_ != nullptr && reported_missing_.insert(key).second) {
    log_->log_message("Label missing, English text used: " + key);
  }
  if (const auto found = english_.find(key); found != english_.end()) return found->second;
  // An unknown key shows itself; the table keeps it so the reference stays valid.
  return active_.emplace(key, key).first->second;
}

}  // namespace orvane::app
