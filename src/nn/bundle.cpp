#include "orvane/nn/bundle.h"

#include <zip.h>

#include <filesystem>
#include <memory>

#include "member_pages.h"
#include "orvane/nn/model.h"

namespace orvane::nn {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Archive open_path(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw Error(path + ": model bundle not found");
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!z) throw Error(path + ": not a readable zip bundle (" + zip_error_text(code) + ")");
  return Archive(z);
}

Archive open_memory(std::span<const std::byte> bytes, const std::string& origin) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Error(origin + ": cannot read bundle (" + text + ")");
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!z) {
    zip_source_free(src);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Error(origin + ": not a readable zip bundle (" + text + ")");
  }
  zip_error_fini(&error);
  return Archive(z);
}

std::string mib(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// Buffer: std::vector<std::byte> or HugePageBuffer, made with the member's size.
template <typename Buffer>
Buffer read_member(zip_t* z, const std::string& origin, const std::string& member) {
  const std::string where = origin + ":" + member;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(z, member.c_str(), 0, &st) != 0) throw Error(where + ": no such member in bundle");
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_INDEX))
    throw Error(where + ": member size unknown");
  // Refused before anything is allocated or inflated.
  if (st.size > kMaxBundleMemberBytes)
    throw Error(where + ": member declares " + mib(st.size) + " inflated, more than the " +
                mib(kMaxBundleMemberBytes) + " limit");
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(z, st.index, 0));
  if (!file) throw Error(where + ": cannot open member (" + zip_strerror(z) + ")");
  Buffer bytes(st.size);
  std::size_t done = 0;
  while (done < bytes.size()) {
    zip_int64_t n = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) throw Error(where + ": cannot read member (" + zip_file_strerror(file.get()) + ")");
    if (n == 0) throw Error(where + ": member is truncated");
    done += static_cast<std::size_t>(n);
  }
  // libzip compares the CRC-32 only when a read reaches the end of the member, so one more
  // read is needed; it also catches data that inflates past the declared size.
  std::byte extra{};
  const zip_int64_t n = zip_fread(file.get(), &extra, 1);
  if (n > 0)
    throw Error(where + ": member inflates beyond its declared " + std::to_string(st.size) +
                " bytes");
  if (n < 0) {
    if (zip_error_code_zip(zip_file_get_error(file.get())) == ZIP_ER_CRC)
      throw Error(where + ": member is damaged (CRC-32 mismatch)");
    throw Error(where + ": cannot read member (" + zip_file_strerror(file.get()) + ")");
  }
  return bytes;
}

}  // namespace

std::vector<std::byte> read_bundle_member(const std::string& bundle_path,
                                          const std::string& member) {
  Archive z = open_path(bundle_path);
  return read_member<std::vector<std::byte>>(z.get(), bundle_path, member);
}

std::vector<std::byte> read_bundle_member(std::span<const std::byte> bundle,
                                          const std::string& origin, const std::string& member) {
  Archive z = open_memory(bundle, origin);
  return read_member<std::vector<std::byte>>(z.get(), origin, member);
}

HugePageBuffer read_member_pages(const std::string& bundle_path, const std::string& member) {
  Archive z = open_path(bundle_path);
  return read_member<HugePageBuffer>(z.get(), bundle_path, member);
}

HugePageBuffer read_member_pages(std::span<const std::byte> bundle, const std::string& origin,
                                 const std::string& member) {
  Archive z = open_memory(bundle, origin);
  return read_member<HugePageBuffer>(z.get(), origin, member);
}

std::vector<std::string> bundle_members(const std::string& bundle_path) {
  Archive z = open_path(bundle_path);
  std::vector<std::string> names;
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (name) names.emplace_back(name);
  }
  return names;
}

}  // namespace orvane::nn
