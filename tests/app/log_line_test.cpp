#include "app_test_support.h"
#include "orvane/app/cp932.h"
#include "orvane/app/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane::app {
namespace {

using test::read_file;
using test::read_lines;
using test::rendered;
using test::TempFolder;
using test::write_file;
using ::testing::ElementsAre;

struct LineCase {
  std::string message;
  std::string line;
};

class LogLineRendering : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLineRendering, MatchesTheEscapedByteStringForm) {
  EXPECT_EQ(render_log_line(GetParam().message), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LogLineRendering,
    ::testing::Values(
        LineCase{"Run camera_finder", "log_message: INFO: b'Run camera_finder'"},
        LineCase{"", "log_message: INFO: b''"},
        // A single quote alone switches to double quotes; both kinds keep single quotes.
        LineCase{"it's", R"(log_message: INFO: b"it's")"},
        LineCase{"say \"hi\"", R"(log_message: INFO: b'say "hi"')"},
        LineCase{"it's \"x\"", R"(log_message: INFO: b'it\'s "x"')"},
        LineCase{R"(C:\Users\a)", R"(log_message: INFO: b'C:\\Users\\a')"},
        LineCase{"a\tb\nc\rd", R"(log_message: INFO: b'a\tb\nc\rd')"},
        LineCase{std::string("nul\x01\x7f", 5), R"(log_message: INFO: b'nul\x01\x7f')"},
        // Japanese text becomes Shift JIS bytes in lower-case hexadecimal.
        LineCase{"カメラ", R"(log_message: INFO: b'\x83J\x83\x81\x83\x89')"},
        LineCase{"日本", R"(log_message: INFO: b'\x93\xfa\x96{')"},
        // Characters code page 932 lacks become question marks.
        LineCase{"é😀",
                 "log_message: INFO: b'?"
                 "?'"},
        LineCase{"\xc2\xa5", "log_message: INFO: b'?'"},  // yen sign: no round trip to 0x5c
        LineCase{"bad\xff", "log_message: INFO: b'bad?'"}));

TEST(Cp932, ConvertsTheNecExtensions) {
  EXPECT_EQ(to_cp932("①"), "\x87\x40");
  EXPECT_EQ(to_cp932("～"), "\x81\x60");
}

TEST(Log, StartsEmptyAndKeepsThePreviousRun) {
  TempFolder folder;
  {
    Log first;
    first.set_up(folder.path());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "interface-prev.log"));
    first.log_message("first run");
  }
  Log second;
  second.set_up(folder.path());
  second.log_message("second run");
  EXPECT_TRUE(second.is_output_log());
  EXPECT_THAT(read_lines(folder.path() / "interface.log"),
              ElementsAre(rendered({"second run"})[0]));
  EXPECT_THAT(read_lines(folder.path() / "interface-prev.log"),
              ElementsAre(rendered({"first run"})[0]));
}

TEST(Log, TurnsItselfOffWhenItCannotWrite) {
  TempFolder folder;
  const auto missing = folder.path() / "no" / "such" / "folder";
  Log log;
  log.set_up(missing);
  EXPECT_FALSE(log.is_output_log());
  log.log_message("goes nowhere");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(Log, StaysOffWhenThePreviousLogCannotBeKept) {
  TempFolder folder;
  write_file(folder.path() / "interface.log", "old\n");
  // A folder in the way of the copy makes the copy fail.
  std::filesystem::create_directory(folder.path() / "interface-prev.log");
  Log log;
  log.set_up(folder.path());
  EXPECT_FALSE(log.is_output_log());
  EXPECT_EQ(read_file(folder.path() / "interface.log"), "old\n");
}

}  // namespace
}  // namespace orvane::app
