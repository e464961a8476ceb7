#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "synthetic_records.h"
#include "temp_folder.h"
#include "unusual_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvane::projects {
namespace {

using test::file_text;
using test::same_bits;
using test::synthetic_records;
using test::TempFolder;

TEST(ProjectData, FileRoundTripKeepsEveryBit) {
  TempFolder folder;
  // Over 1 MB of text, so numbers straddle the reader's buffer refills.
  FrameRecords records = synthetic_records(40, true);
  FrameRecords partial = synthetic_records(40, false, 11);
  records.insert(records.end(), partial.begin(), partial.end());
  const auto path = data_file_path(folder.path());

  write_project_data_file(path, records);

  EXPECT_GT(std::filesystem::file_size(path), 1u << 20);
  EXPECT_TRUE(same_bits(read_project_data_file(path), records));
  EXPECT_TRUE(same_bits(read_project_data(file_text(path), "text"), records));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(ProjectData, TextIsOneAsciiLineWithTheSixKeysInOrder) {
  FrameRecord record;
  record.y_scale = 0.5625;
  record.pose_full.assign(kPoseValues, -0.0);
  record.lh.assign(kHandValues, 100.0);
  const std::string text = encode_project_data({record, FrameRecord{}});

  EXPECT_EQ(text.find('\n'), std::string::npos);
  for (unsigned char c : text) EXPECT_LT(c, 0x80);
  EXPECT_EQ(text.rfind(R"([{"y_scale":0.5625,"face_lm":[],"blendshapes":[],"pose_full":[-0.0,)", 0),
            0u);
  EXPECT_NE(text.find(R"(-0.0],"lh":[100.0,)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(
      R"(100.0],"rh":[]},{"y_scale":0.0,"face_lm":[],"blendshapes":[],"pose_full":[],"lh":[],"rh":[]}])"));
}

TEST(ProjectData, EmptyProjectIsAnEmptyList) {
  EXPECT_EQ(encode_project_data({}), "[]");
  EXPECT_TRUE(read_project_data(" [ ] \n", "text").empty());
}

// ", 0" `count` times.
std::string zeros(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) list += ", 0";
  return list;
}

TEST(ProjectData, AcceptsAnyJsonSpellingOfValidData) {
  const std::string text =
      "[\n  { \"rh\": [], \"lh\" : [], \"extra\": {\"a\": [1, \"x\\u00e9\", null, true]},\n"
      "    \"pose_full\": [], \"blendshapes\": [1E2, -0, 2.5e-3" +
      zeros(kBlendshapeValues - 3) + "], \"face_lm\": [], \"y_scale\": 1 }\n]";
  TempFolder folder;
  std::ofstream(folder.path() / "data.json", std::ios::binary) << text;
  FrameRecords records = read_project_data(text, "text");
  EXPECT_TRUE(same_bits(read_project_data_file(folder.path() / "data.json"), records));
  // As an editor saves it with UTF-8's byte order mark.
  const std::string marked = "\xEF\xBB\xBF" + text;
  std::ofstream(folder.path() / "marked.json", std::ios::binary) << marked;
  EXPECT_TRUE(same_bits(read_project_data(marked, "marked"), records));
  EXPECT_TRUE(same_bits(read_project_data_file(folder.path() / "marked.json"), records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].y_scale, 1.0);
  ASSERT_EQ(records[0].blendshapes.size(), kBlendshapeValues);
  EXPECT_EQ(records[0].blendshapes[0], 100.0);
  EXPECT_TRUE(std::signbit(records[0].blendshapes[1]));
  EXPECT_EQ(records[0].blendshapes[2], 2.5e-3);
}

std::string valid_record() {
  return R"({"y_scale":0.5,"face_lm":[],"blendshapes":[],"pose_full":[],"lh":[],"rh":[]})";
}

std::string record_with(const std::string& key, const std::string& value) {
  std::string record = valid_record();
  std::string field = "\"" + key + "\":";
  std::size_t start = record.find(field) + field.size();
  std::size_t end = key == "rh" ? record.size() - 1 : record.find(",\"", start);
  return record.replace(start, end - start, value);
}

std::string numbers(std::size_t count) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) list += i ? ",0.25" : "0.25";
  return list + "]";
}

struct InvalidCase {
  const char* name;
  std::string text;
  std::string message_part;
  friend void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }
};

class InvalidProjectData : public testing::TestWithParam<InvalidCase> {};

// Text in memory and files read in pieces name the same fault.
TEST_P(InvalidProjectData, IsRefusedNamingTheFirstBadRecord) {
  TempFolder folder;
  const auto path = data_file_path(folder.path());
  std::ofstream(path, std::ios::binary) << GetParam().text;
  for (bool from_file : {false, true}) {
    try {
      if (from_file)
        read_project_data_file(path);
      else
        read_project_data(GetParam().text, "data.json");
      ADD_FAILURE() << "accepted: " << GetParam().text;
    } catch (const ProjectDataError& error) {
      EXPECT_NE(std::string(error.what()).find(GetParam().message_part), std::string::npos)
          << (from_file ? "file: " : "text: ") << error.what();
    }
  }
}

TEST(ProjectData, FirstBadRecordOfALargeFileIsNamed) {
  TempFolder folder;
  const auto path = data_file_path(folder.path());
  FrameRecords records = synthetic_records(400);
  records[350].rh.resize(100);
  records[370].lh.resize(5);
  const std::string text = encode_project_data(records);
  // Also a fault in the list itself, after both bad records.
  std::ofstream(path, std::ios::binary) << text.substr(0, text.size() - 1) + "x";
  try {
    read_project_data_file(path);
    FAIL();
  } catch (const ProjectDataError& error) {
    EXPECT_NE(std::string(error.what()).find("record 350: \"rh\" holds 100"), std::string::npos)
        << error.what();
  }
}

const std::string ok = valid_record();

INSTANTIATE_TEST_SUITE_P(
    Table, InvalidProjectData,
    testing::Values(
        InvalidCase{"NotJson", "hello", "not valid JSON at byte 0"},
        InvalidCase{"Empty", "", "not valid JSON"},
        InvalidCase{"TopLevelObject", ok, "expected '['"},
        InvalidCase{"Utf16LittleEndian", std::string("\xFF\xFE[\0]\0", 6),
                    "not valid JSON at byte 0: the text starts with a UTF-16 byte order mark; "
                    "project data is UTF-8"},
        InvalidCase{"Utf16BigEndian", std::string("\xFE\xFF\0[\0]", 6), "UTF-16 byte order mark"},
        InvalidCase{"Utf8MarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBF[]", "expected '['"},
        InvalidCase{"Unterminated", "[" + ok + "," + ok, "in record 1"},
        InvalidCase{"TrailingComma", "[" + ok + ",]", "record 1"},
        InvalidCase{"TextAfterList", "[" + ok + "]x", "unexpected text after"},
        InvalidCase{"MissingKey",
                    "[" + ok +
                        ",{\"y_scale\":1,\"face_lm\":[],\"blendshapes\":[],"
                        "\"pose_full\":[],\"lh\":[]}]",
                    "record 1: key \"rh\" is missing"},
        InvalidCase{"DuplicateKey", "[{\"y_scale\":1,\"y_scale\":2}]", "appears twice"},
        InvalidCase{"ShortLeftHand",
                    "[" + ok + "," + ok + "," + record_with("lh", numbers(125)) + "]",
                    "record 2: \"lh\" holds 125 numbers; it must hold 0 or 126"},
        InvalidCase{"LongRightHand", "[" + record_with("rh", numbers(127)) + "]",
                    "record 0: \"rh\" holds 127"},
        InvalidCase{"ShortFace", "[" + record_with("face_lm", numbers(3)) + "]",
                    "\"face_lm\" holds 3 numbers; it must hold 0 or 1434"},
        InvalidCase{"ShortPose", "[" + record_with("pose_full", numbers(198)) + "]",
                    "\"pose_full\" holds 198"},
        InvalidCase{"ShortBlendshapes", "[" + record_with("blendshapes", numbers(3)) + "]",
                    "\"blendshapes\" holds 3 numbers; it must hold 0 or 52"},
        // Too long for one datagram when played back.
        InvalidCase{"HugeBlendshapes", "[" + record_with("blendshapes", numbers(20000)) + "]",
                    "\"blendshapes\" holds 20000 numbers"},
        InvalidCase{"StringInList", "[" + record_with("blendshapes", "[0.5,\"0.5\"]") + "]",
                    "record 0: \"blendshapes\" element 1 is not a number"},
        InvalidCase{"NullInList", "[" + ok + "," + record_with("lh", "[null]") + "]",
                    "record 1: \"lh\" element 0 is not a number"},
        InvalidCase{"StringScale", "[" + record_with("y_scale", "\"0.5\"") + "]",
                    "\"y_scale\" is not a number"},
        InvalidCase{"ListNotList", "[" + record_with("lh", "{}") + "]",
                    "\"lh\" is not a list of numbers"},
        InvalidCase{"LeadingPlus", "[" + record_with("y_scale", "+1") + "]", "not a number"},
        InvalidCase{"BareFraction", "[" + record_with("y_scale", ".5") + "]", "not a number"},
        InvalidCase{"LeadingZero", "[" + record_with("y_scale", "01") + "]", "expected ',' or '}'"},
        InvalidCase{"NoFractionDigits", "[" + record_with("y_scale", "1.") + "]",
                    "malformed number"},
        InvalidCase{"NaN", "[" + record_with("y_scale", "NaN") + "]", "not a number"},
        InvalidCase{"TooLarge", "[" + record_with("y_scale", "1e999") + "]",
                    "1e999 cannot be held as a 64-bit number"},
        InvalidCase{"RecordNotObject", "[" + ok + ",[]]", "record 1: is not a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

class UnusualDataFile : public testing::TestWithParam<orvane::test::UnusualFile> {};

// Any size is accepted, but only a regular file: a FIFO must not block loading.
TEST_P(UnusualDataFile, IsRefusedAtOnce) {
  TempFolder folder;
  const auto path = data_file_path(folder.path());
  orvane::test::make_unusual_file(GetParam(), path, "[]");
  try {
    read_project_data_file(path);
    FAIL() << "accepted";
  } catch (const ProjectDataError& error) {
    EXPECT_NE(
        std::string(error.what()).find("cannot read " + path.string() + ": not a regular file"),
        std::string::npos)
        << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UnusualDataFile,
                         testing::Values(orvane::test::UnusualFile::fifo,
                                         orvane::test::UnusualFile::endless_device,
                                         orvane::test::UnusualFile::folder),
                         [](const auto& info) { return unusual_file_name(info.param); });

TEST(ProjectData, NonFiniteValueIsRefusedAndThePreviousFileKept) {
  TempFolder folder;
  const auto path = data_file_path(folder.path());
  write_project_data_file(path, synthetic_records(2));
  const std::string before = file_text(path);

  FrameRecords bad = synthetic_records(3);
  bad[2].lh[5] = std::nan("");
  try {
    write_project_data_file(path, bad);
    FAIL() << "NaN accepted";
  } catch (const ProjectDataError& error) {
    EXPECT_NE(std::string(error.what()).find("frame 2: \"lh\""), std::string::npos) << error.what();
  }
  EXPECT_EQ(file_text(path), before);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(ProjectData, UnwritableFolderIsAnErrorNamingTheFile) {
  TempFolder folder;
  const auto path = folder.path() / "missing" / "data.json";
  try {
    write_project_data_file(path, synthetic_records(1));
    FAIL();
  } catch (const ProjectDataError& error) {
    EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
  }
}

TEST(ProjectData, MissingFileIsAnErrorNamingIt) {
  TempFolder folder;
  const auto path = data_file_path(folder.path());
  EXPECT_THROW(
      {
        try {
          read_project_data_file(path);
        } catch (const ProjectDataError& error) {
          EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
          throw;
        }
      },
      ProjectDataError);
}

}  // namespace
}  // namespace orvane::projects
