#include "web_files.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <utility>

namespace orvane::tools {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".vrm", "model/gltf-binary"},
    {".wav", "audio/wav"},
}};

std::optional<std::string_view> content_type(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  for (const auto& [known, type] : kContentTypes)
    if (extension == known) return type;
  return std::nullopt;
}

// Each segment a plain name: no "..", ".", hidden files, empty segments or backslashes.
bool plain_relative_path(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment.front() == '.' ||
        segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
      return false;
    start = end + 1;
  }
  return true;
}

bool inside(const std::filesystem::path& folder, const std::filesystem::path& file) {
  const auto [folder_end, file_at] =
      std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return folder_end == folder.end();
}

}  // namespace

std::optional<WebFile> resolve_web_file(const std::filesystem::path& root,
                                        std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (!target.starts_with('/')) return std::nullopt;
  const QByteArray decoded = QByteArray::fromPercentEncoding(
      QByteArray(target.data(), static_cast<qsizetype>(target.size())));
  std::string_view relative(decoded.constData(), static_cast<std::size_t>(decoded.size()));
  relative.remove_prefix(1);
  const std::string name = relative.empty() ? std::string("index.html") : std::string(relative);
  if (!plain_relative_path(name)) return std::nullopt;
  const std::optional<std::string_view> type = content_type(name);
  if (!type) return std::nullopt;

  std::error_code error;
  const std::filesystem::path canonical_root = std::filesystem::canonical(root, error);
  if (error) return std::nullopt;
  const std::filesystem::path file = std::filesystem::canonical(root / name, error);
  if (error || !inside(canonical_root, file) || !std::filesystem::is_regular_file(file, error))
    return std::nullopt;
  return WebFile{file, std::string(*type)};
}

}  // namespace orvane::tools
