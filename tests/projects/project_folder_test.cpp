#include "orvane/projects/project_folder.h"
#include "temp_folder.h"
#include "unusual_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::projects {
namespace {

using test::TempFolder;

TEST(ProjectFolder, PictureNamesArePaddedToSixDigitsAndNeverCut) {
  const std::pair<std::size_t, const char*> table[] = {
      {0, "000000.jpg"},      {7, "000007.jpg"},        {250, "000250.jpg"},
      {999999, "999999.jpg"}, {1000000, "1000000.jpg"}, {123456789, "123456789.jpg"}};
  for (const auto& [frame, name] : table) EXPECT_EQ(picture_name(frame), name) << frame;
  EXPECT_EQ(picture_path("project", 12), std::filesystem::path("project/img/000012.jpg"));
}

TEST(ProjectFolder, CreateDirIfNotExistMakesParentsAndLeavesWhatExists) {
  TempFolder folder;
  const auto nested = folder.path() / "a" / "b" / "img";
  create_dir_if_not_exist(nested);
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  create_dir_if_not_exist(nested);

  const auto file = folder.path() / "file";
  std::ofstream(file) << "x";
  create_dir_if_not_exist(file);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST(ProjectFolder, FixStringEntriesAreFourLinesAsTyped) {
  TempFolder folder;
  const FixStringEntries entries{" 1, 3 - 5 ,,", "", "7-7", "10"};
  write_fix_string_entries(folder.path(), entries);

  std::ifstream file(folder.path() / "fix_string_entries", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(text, " 1, 3 - 5 ,,\n\n7-7\n10\n");
  EXPECT_EQ(read_fix_string_entries(folder.path()),
            (FixStringEntries{"1, 3 - 5 ,,", "", "7-7", "10"}));
}

TEST(ProjectFolder, FixStringEntriesReaderTrimsAndFillsMissingLines) {
  TempFolder folder;
  std::ofstream(folder.path() / "fix_string_entries", std::ios::binary) << "  2-4 \r\n\t5\r\n";
  EXPECT_EQ(read_fix_string_entries(folder.path()), (FixStringEntries{"2-4", "5", "", ""}));

  TempFolder empty;
  EXPECT_EQ(read_fix_string_entries(empty.path()), FixStringEntries{});
}

class UnusualFixStringEntries : public testing::TestWithParam<orvane::test::UnusualFile> {};

TEST_P(UnusualFixStringEntries, GiveNoCorrectionsAtOnce) {
  TempFolder folder;
  orvane::test::make_unusual_file(GetParam(), folder.path() / "fix_string_entries", "1\n2\n3\n4\n");
  EXPECT_EQ(read_fix_string_entries(folder.path()), FixStringEntries{});
}

INSTANTIATE_TEST_SUITE_P(Table, UnusualFixStringEntries,
                         testing::ValuesIn(orvane::test::kEveryUnusualFile),
                         [](const auto& info) { return unusual_file_name(info.param); });

}  // namespace
}  // namespace orvane::projects
