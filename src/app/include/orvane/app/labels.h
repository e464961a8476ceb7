#pragma once

#include "orvane/app/log.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace orvane::app {

// The table of user-visible texts by key. Either the built-in English table, or a replacement
// table (label_japanese.json) that takes its place completely.
class Labels {
 public:
  // The built-in English table alone.
  static Labels english();

  // label_japanese.json from the application folder when it exists and is a JSON object,
  // else the English table. An unreadable or malformed file is logged and ignored.
  static Labels load(const std::filesystem::path& application_path, Log& log);

  // The text for a key. A key the replacement table lacks (or holds as a non-text value) falls
  // back to its English text, and the key is logged once; an unknown key yields itself.
  const std::string& get(const std::string& key);

  // Every key of both tables with the text get() gives, for parts that take a plain table.
  std::map<std::string, std::string, std::less<>> resolved_table();

  bool is_replacement() const { return is_replacement_; }

 private:
  enum class Active { kEnglish, kReplacement };
  Labels(std::map<std::string, std::string> english, std::map<std::string, std::string> active,
         Active which, Log* log);

  std::map<std::string, std::string> english_;
  std::map<std::string, std::string> active_;
  bool is_replacement_ = false;
  Log* log_ = nullptr;
  std::set<std::string> reported_missing_;
};

}  // namespace orvane::app
