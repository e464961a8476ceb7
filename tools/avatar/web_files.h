#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::tools {

// A file of the viewer's web folder that a request may read, with its media type.
struct WebFile {
  std::filesystem::path path;
  std::string content_type;
};

// The file a request target ("/index.html?x", percent-encoded) names under `root`; "/" is
// index.html. Nothing for anything outside the folder ("..", symbolic links leading out),
// hidden names, folders, missing files and types the page never needs.
std::optional<WebFile> resolve_web_file(const std::filesystem::path& root, std::string_view target);

}  // namespace orvane::tools
