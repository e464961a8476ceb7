// A bad file never crashes the runtime: each kind of damage gives one Error that names the
// file, member, operator or tensor concerned.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "orvane/nn/bundle.h"
#include "orvane/nn/model.h"
#include "test_paths.h"
#include "tiny_model.h"

namespace orvane::nn {
namespace {

// Runs `load` and checks that it throws an Error whose message holds every fragment.
template <typename F>
void expect_error(F load, const std::vector<std::string>& fragments) {
  try {
    load();
    ADD_FAILURE() << "expected an error";
  } catch (const Error& e) {
    for (const std::string& f : fragments)
      EXPECT_NE(std::string(e.what()).find(f), std::string::npos)
          << "message '" << e.what() << "' lacks '" << f << "'";
  }
}

std::string write_file(const std::string& name, const void* data, std::size_t size) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BadBundles, MissingFile) {
  expect_error([] { Model::load("no/such/bundle.task", "x.tflite"); },
               {"no/such/bundle.task", "not found"});
}

TEST(BadBundles, NotAZip) {
  const std::string text = "just some text, not an archive\n";
  const auto path = write_file("text.task", text.data(), text.size());
  expect_error([&] { Model::load(path, "x.tflite"); }, {path, "not a readable zip"});
}

TEST(BadBundles, TruncatedBundle) {
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  const auto bytes = read_file(test::model_path("face_landmarker.task").string());
  const auto path = write_file("truncated.task", bytes.data(), bytes.size() * 3 / 5);
  expect_error([&] { Model::load(path, "face_detector.tflite"); }, {path, "zip"});
}

TEST(BadBundles, MissingMember) {
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  const auto path = test::model_path("face_landmarker.task").string();
  expect_error([&] { Model::load(path, "hand_detector.tflite"); },
               {path, "hand_detector.tflite", "no such member"});
}

TEST(BadBundles, MemberThatIsNotTflite) {
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  const auto path = test::model_path("face_landmarker.task").string();
  const std::string member = "geometry_pipeline_metadata_landmarks.binarypb";
  expect_error([&] { Model::load(path, member); }, {member, "not a TFLite flatbuffer"});
}

TEST(BadBundles, TruncatedFlatbuffer) {
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  auto bytes =
      read_bundle_member(test::model_path("face_landmarker.task").string(), "face_detector.tflite");
  for (std::size_t keep : {bytes.size() / 2, std::size_t{64}, std::size_t{6}}) {
    std::vector<std::byte> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    expect_error([&] { Model::load_flatbuffer(cut, "cut.tflite"); }, {"cut.tflite"});
  }
  std::vector<std::byte> half(bytes.begin(),
                              bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  expect_error([&] { Model::load_flatbuffer(half, "half.tflite"); },
               {"half.tflite", "corrupt TFLite flatbuffer"});
}

std::vector<std::byte> as_bytes(const std::vector<char>& chars) {
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// A bundle holding `data` deflated as its only member "model.tflite".
std::vector<char> deflated_bundle(const std::vector<char>& data) {
  const std::string path = ::testing::TempDir() + "/deflated_member.task";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
  const zip_int64_t index = zip_file_add(z, "model.tflite", src, ZIP_FL_OVERWRITE);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  if (zip_close(z) != 0) ADD_FAILURE() << "cannot write " << path;
  return read_file(path);
}

enum class HeaderField { kCrc32, kInflatedSize };

// Rewrites a field of a one-member bundle in both the local and the central header, as a
// damaged or hostile writer would leave it.
void set_header_field(std::vector<char>& zip, HeaderField field, std::uint32_t value) {
  const std::string_view text(zip.data(), zip.size());
  const std::size_t central = text.rfind("PK\x01\x02");
  ASSERT_NE(central, std::string_view::npos);
  const bool crc = field == HeaderField::kCrc32;
  for (std::size_t at : {std::size_t{crc ? 14u : 22u}, central + (crc ? 16u : 24u)})
    for (int k = 0; k < 4; ++k) zip[at + k] = static_cast<char>((value >> (8 * k)) & 0xff);
}

// Where a stored member's bytes start, from its local header.
std::size_t stored_data_offset(const std::vector<char>& zip, const std::string& member) {
  const std::string_view text(zip.data(), zip.size());
  const auto u16 = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[i]) |
                                    static_cast<unsigned char>(zip[i + 1]) << 8);
  };
  for (std::size_t at = text.find("PK\x03\x04"); at != std::string_view::npos;
       at = text.find("PK\x03\x04", at + 1)) {
    const std::size_t name_len = u16(at + 26);
    if (text.substr(at + 30, name_len) == member) return at + 30 + name_len + u16(at + 28);
  }
  ADD_FAILURE() << member << " not found";
  return 0;
}

struct BadBundleCase {
  std::string name;
  std::function<std::vector<char>()> make;
  std::string member;
  std::vector<std::string> fragments;
};

// Each damaged bundle is refused with a message naming the bundle and member, whether read
// from a file or from memory, before its member is handed to the network reader.
TEST(BadBundles, DamagedOrHostileMembers) {
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  const std::vector<BadBundleCase> cases = {
      {"flipped_byte.task",
       [] {
         auto zip = read_file(test::model_path("face_landmarker.task").string());
         zip[stored_data_offset(zip, "face_blendshapes.tflite") + 500000] ^= 0x10;
         return zip;
       },
       "face_blendshapes.tflite",
       {"CRC-32 mismatch"}},
      {"wrong_crc.task",
       [] {
         auto zip = deflated_bundle(std::vector<char>(1 << 16, 'x'));
         set_header_field(zip, HeaderField::kCrc32, 0x12345678);
         return zip;
       },
       "model.tflite",
       {"CRC-32 mismatch"}},
      {"declares_too_much.task",
       [] {
         auto zip = deflated_bundle(std::vector<char>(1 << 20, '\0'));
         set_header_field(zip, HeaderField::kInflatedSize,
                          static_cast<std::uint32_t>(kMaxBundleMemberBytes + 1));
         return zip;
       },
       "model.tflite",
       {"declares 257 MiB", "256 MiB limit"}},
      {"inflates_beyond.task",
       [] {
         auto zip = deflated_bundle(std::vector<char>(8 << 20, '\0'));
         set_header_field(zip, HeaderField::kInflatedSize, 1024);
         return zip;
       },
       "model.tflite",
       {"inflates beyond its declared"}},
  };
  for (const BadBundleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<char> zip = c.make();
    const std::string path = write_file(c.name, zip.data(), zip.size());
    std::vector<std::string> from_file = c.fragments;
    from_file.push_back(path + ":" + c.member);
    expect_error([&] { read_bundle_member(path, c.member); }, from_file);
    std::vector<std::string> from_memory = c.fragments;
    from_memory.push_back(c.name + ":" + c.member);
    expect_error([&] { read_bundle_member(as_bytes(zip), c.name, c.member); }, from_memory);
  }
}

// A one-operator network: x [1, 4] -> op -> y [1, 4].
tiny::TinyModel single(int32_t code, const std::string& custom = "") {
  tiny::TinyModel m;
  m.tensors = {{"x", {1, 4}}, {"y", {1, 4}}};
  m.ops = {{code, {0}, {1}, {}, custom}};
  m.inputs = {0};
  m.outputs = {1};
  return m;
}

TEST(BadNetworks, UnknownOperator) {
  const auto bytes = tiny::build(single(tiny::kSoftmax));
  expect_error([&] { Model::load_flatbuffer(bytes, "softmax.tflite"); },
               {"softmax.tflite", "operator 0", "unsupported operator SOFTMAX"});
  const auto odd = tiny::build(single(200));
  expect_error([&] { Model::load_flatbuffer(odd, "odd.tflite"); },
               {"operator 0", "builtin code 200"});
}

TEST(BadNetworks, CustomOperator) {
  const auto bytes = tiny::build(single(tiny::kCustom, "Landmarks2TransformMatrix"));
  expect_error([&] { Model::load_flatbuffer(bytes, "custom.tflite"); },
               {"custom.tflite", "custom operator 'Landmarks2TransformMatrix'"});
}

TEST(BadNetworks, ShapeMismatch) {
  tiny::TinyModel m;
  std::vector<float> ones(9, 1.0f);
  m.tensors = {{"x", {1, 4, 4, 1}},
               {"w", {1, 3, 3, 1}, tiny::kFloat32, tiny::float_bytes(ones)},
               {"y", {1, 3, 3, 1}}};
  m.ops = {{tiny::kConv2d, {0, 1}, {2}, {{0, 1, 0}, {1, 4, 2}, {2, 4, 2}}, ""}};
  m.inputs = {0};
  m.outputs = {2};
  expect_error(
      [&] { Model::load_flatbuffer(tiny::build(m), "conv.tflite"); },
      {"conv.tflite", "operator 0 (CONV_2D)", "'y'", "[1, 3, 3, 1]", "expected [1, 2, 2, 1]"});
}

TEST(BadNetworks, UnsupportedDataType) {
  tiny::TinyModel m;
  m.tensors = {{"x", {1, 4}, tiny::kInt32}, {"y", {1, 4}}};
  m.ops = {{tiny::kRsqrt, {0}, {1}, {}, ""}};
  m.inputs = {0};
  m.outputs = {1};
  expect_error([&] { Model::load_flatbuffer(tiny::build(m), "int.tflite"); },
               {"int.tflite", "'x'", "float32"});
}

// Found by fuzzing: an empty image made the bilinear resize index before its input.
TEST(BadNetworks, ResizeOfEmptyImage) {
  tiny::TinyModel m;
  m.tensors = {{"x", {1, 0, 2, 1}},
               {"size", {2}, tiny::kInt32, tiny::int_bytes({4, 4})},
               {"y", {1, 4, 4, 1}}};
  m.ops = {{tiny::kResizeBilinear, {0, 1}, {2}, {{3, 1, 1}}, ""}};
  m.inputs = {0};
  m.outputs = {2};
  expect_error([&] { Model::load_flatbuffer(tiny::build(m), "empty.tflite"); },
               {"empty.tflite", "RESIZE_BILINEAR", "empty image"});
}

// Found by fuzzing: a zero-sized output with a huge other dimension used to loop over it.
TEST(BadNetworks, EmptyTensorWithHugeDimensionIsNoWork) {
  tiny::TinyModel m;
  m.tensors = {{"a", {1, 50000000, 0}}, {"b", {1}}, {"y", {1, 50000000, 0}}};
  m.ops = {{tiny::kSquaredDifference, {0, 1}, {2}, {}, ""}};
  m.inputs = {0, 1};
  m.outputs = {2};
  for (Backend backend : {Backend::kPortable, Backend::kXnnpack}) {
    ModelOptions options;
    options.backend = backend;
    auto model = Model::load_flatbuffer(tiny::build(m), "empty.tflite", options);
    model->run();
    EXPECT_TRUE(model->output(0).empty());
  }
}

TEST(BadNetworks, OperandOutOfRange) {
  tiny::TinyModel m = single(tiny::kRsqrt);
  m.ops[0].inputs = {5};
  expect_error([&] { Model::load_flatbuffer(tiny::build(m), "range.tflite"); },
               {"range.tflite", "operator 0", "tensor 5 does not exist"});
}

}  // namespace
}  // namespace orvane::nn
