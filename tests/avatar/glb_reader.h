/*
 * Loads a GLB file into parsed JSON plus raw binary bytes, then turns single accessors into float
 * lists. Loading checks the container strictly from front to back; the accessor lookup relies on
 * that result and adds its own range checks. Both read integers through the same bounds-checked
 * helper, so a short file ends in an exception, not a read past the end.
 */
#pragma once

// A glTF 2.0 binary (GLB) reader for the tests, written from the container's description: a
// 12-byte header ("glTF", version 2, total length), a JSON chunk padded with spaces and a BIN
// chunk padded with zeros, each chunk a length and a type before its data, all little-endian.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::avatar::test {

// The padding zeros stay in bin, so it can be a little longer than the byteLength the JSON
// declares for the buffer.
struct GlbFile {
  nlohmann::json json;
  std::string bin;
};

inline std::uint32_t glb_u32(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size())
    throw std::runtime_error("GLB ends inside a field at " + std::to_string(at));
  std::uint32_t value = 0;
  // Goes from the highest byte down: 67 6C 54 46 becomes 0x46546C67 on any host. The unsigned char
  // cast keeps bytes of 0x80 and above from sign-extending over the bits already gathered.
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Throws std::runtime_error saying what is wrong with the container.
inline GlbFile read_glb(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, so the first glb_u32 call throws.
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  if (glb_u32(bytes, 0) != 0x46546C67) throw std::runtime_error(path.string() + ": no glTF magic");
  if (glb_u32(bytes, 4) != 2) throw std::runtime_error(path.string() + ": not version 2");
  if (glb_u32(bytes, 8) != bytes.size())
    throw std::runtime_error(path.string() + ": header length is not the file's size");
  GlbFile glb;
  std::size_t at = 12;
  // Both chunks are required, JSON first. With a JSON chunk of 20 bytes, the BIN chunk's header is
  // read at 12 + 8 + 20 = 40.
  for (const std::uint32_t type : {0x4E4F534Au, 0x004E4942u}) {
    const std::uint32_t length = glb_u32(bytes, at);
    if (length % 4 != 0) throw std::runtime_error(path.string() + ": chunk length not aligned");
    if (glb_u32(bytes, at + 4) != type)
      throw std::runtime_error(path.string() + ": unexpected chunk type at " + std::to_string(at));
    if (at + 8 + length > bytes.size())
      throw std::runtime_error(path.string() + ": chunk beyond the end of the file");
    const std::string data = bytes.substr(at + 8, length);
    if (type == 0x4E4F534Au)
      glb.json = nlohmann::json::parse(data);
    else
      glb.bin = data;
    at += 8 + length;
  }
  if (at != bytes.size()) throw std::runtime_error(path.string() + ": bytes after the BIN chunk");
  return glb;
}

// Matrix types are refused along with unknown ones.
inline std::size_t glb_components(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  throw std::runtime_error("accessor type " + type);
}

// A float accessor's values, its buffer view checked to lie inside the BIN chunk.
inline std::vector<float> accessor_floats(const GlbFile& glb, std::size_t index) {
  const auto& accessor = glb.json.at("accessors").at(index);
  if (accessor.at("componentType") != 5126)
    throw std::runtime_error("accessor " + std::to_string(index) + " is not float");
  const auto& view = glb.json.at("bufferViews").at(accessor.at("bufferView").get<std::size_t>());
  // The values are read as tightly packed, so an interleaved view with a stride would give wrong
  // numbers.
  if (view.at("buffer") != 0 || view.contains("byteStride"))
    throw std::runtime_error("accessor " + std::to_string(index) + ": unexpected buffer view");
  const std::size_t count = accessor.at("count").get<std::size_t>() *
                            glb_components(accessor.at("type").get<std::string>());
  const std::size_t begin =
      view.value("byteOffset", std::size_t{0}) + accessor.value("byteOffset", std::size_t{0});
  // The end must fit the view, the declared buffer and the real bytes. Ten VEC3 entries are 30
  // floats, so they need 120 bytes from begin.
  if (begin + count * 4 >
          view.value("byteOffset", std::size_t{0}) + view.at("byteLength").get<std::size_t>() ||
      begin + count * 4 > glb.json.at("buffers").at(0).at("byteLength").get<std::size_t>() ||
      begin + count * 4 > glb.bin.size())
    throw std::runtime_error("accessor " + std::to_string(index) + " reaches past its data");
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t bits = glb_u32(glb.bin, begin + 4 * i);
    // Copies the bits unchanged; the byte order was already settled by glb_u32.
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

}  // namespace orvane::avatar::test
