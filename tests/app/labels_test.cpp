#include "orvane/app/labels.h"
#include "app_test_support.h"
#include "orvane/app/data.h"
#include "unusual_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane::app {
namespace {

using test::read_lines;
using test::rendered;
using test::TempFolder;
using test::write_file;

const std::vector<std::string> window_keys = {
    "IP Address/Port",
    "Use DirectShow",
    "Preferences",
    "Play Settings",
    "Hide Webcam",
    "Webcam",
    "Live",
    "Video",
    "Select Camera",
    "Resolution",
    "Select source:",
    "New video",
    "Existing Project",
    "Open Video",
    "Output Folder",
    "Process",
    "Project Folder",
    "Frame: ",
    "Frames:",
    "discard",
    "keep",
    "left",
    "right",
    "Apply",
    "Invalid value",
    "IP address is invalid.",
    "Port is invalid.",
    "Update GUI during playback",
    "Please enter a positive number for FPS",
    "Processing Video... ",
    "Cancel",
    "Processing Cancelled Message",
    "Video file...",
    "Motion target",
    "Messages per second",
    "Open a Video",
    "Specify a folder which contains pre-detected data data.json",
    "Specify a folder which contains img folder",
    "Replace Project Message",
    "IP address: ",
    "Port: ",
    "Video FPS: ",
    "Cannot start Orvane",
    "Start Error Message",
    "Camera Not Found",
    "Scan Cam Message",
    "Invalid Frame Set",
    "Sending failed",
    "Sending failed message",
    "Flip Left/Right",
    "Flip Up/Down",
    "Camera Finder Not Found",
    "Video Only Mode",
    "Capture Mode",
    "Max",
    "High",
    "Low",
    "High Resolution Warning",
    "High Resolution Warning Message",
    "Video Files",
    "All Files",
    "Missing Frames Message",
    "Processing Failed Message",
    "Project Data Error",
    "Live Tracking Failed",
    "Avatar Viewer",
    "Avatar Viewer Failed",
    "Discard left",
    "Discard right",
    "Keep left",
    "Keep right",
    "Not A Frame Number",
    "Frame Beyond Last",
    "No Live Source Hint",
    "Viewer Page",
    "Copy",
    "Browser Failed Message",
    "Viewer Target Not Here",
    "Viewer Cannot Run",
    "Viewer Too Slow",
    "Viewer Ended",
    "Undecodable Frames",
    "Undecodable Place",
    "Stream Ends Early"};

TEST(EnglishLabels, HoldExactlyTheWindowKeys) {
  const auto table = nlohmann::json::parse(Data::get_english_labels_json());
  EXPECT_EQ(window_keys.size(), 84u);
  EXPECT_EQ(table.size(), window_keys.size());
  for (const auto& key : window_keys) EXPECT_TRUE(table.contains(key)) << key;
}

TEST(EnglishLabels, TextsDifferFromKeysWhereTheyShould) {
  auto labels = Labels::english();
  const std::pair<std::string, std::string> differing[] = {
      {"Select Camera", "Camera:"},
      {"Resolution", "Resolution:"},
      {"Camera Not Found", "No available camera is found"},
      {"Scan Cam Message", "Scanning Cameras...\n\nPlease wait."},
      {"Capture Mode", "Capture Speed"},
      {"Max", "Max Speed"},
      {"High", "High Speed"},
      {"Low", "Low Speed"},
      {"Video Only Mode", "Since no webcam is found, Orvane will start in video-only mode."}};
  for (const auto& [key, text] : differing) EXPECT_EQ(labels.get(key), text);
  EXPECT_EQ(labels.get("Frame: "), "Frame: ");
  EXPECT_EQ(labels.get("Processing Video... "), "Processing Video... ");
}

TEST(JapaneseLabels, ShippedFileTranslatesEveryKeyOfTheEnglishTable) {
  const auto japanese = nlohmann::json::parse(test::read_file(LABEL_JAPANESE_JSON));
  const auto english = nlohmann::json::parse(Data::get_english_labels_json());
  for (const auto& [key, text] : english.items()) {
    ASSERT_TRUE(japanese.contains(key)) << key;
    EXPECT_TRUE(japanese[key].is_string()) << key;
    EXPECT_NE(japanese[key], text) << key;
  }
  EXPECT_EQ(japanese.size(), english.size());
}

class LabelLoading : public ::testing::Test {
 protected:
  void SetUp() override { log.set_up(folder.path()); }
  std::vector<std::string> log_lines() { return read_lines(folder.path() / "interface.log"); }

  TempFolder folder;
  Log log;
};

TEST_F(LabelLoading, NoFileGivesEnglish) {
  auto labels = Labels::load(folder.path(), log);
  EXPECT_FALSE(labels.is_replacement());
  EXPECT_EQ(labels.get("Select Camera"), "Camera:");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(LabelLoading, ReplacementTakesEveryKeyItHasEvenWhenTextEqualsKey) {
  write_file(folder.path() / "label_japanese.json", R"({"Webcam": "ウェブカメラ", "Max": "最高"})");
  auto labels = Labels::load(folder.path(), log);
  EXPECT_TRUE(labels.is_replacement());
  EXPECT_EQ(labels.get("Webcam"), "ウェブカメラ");
  EXPECT_EQ(labels.get("Max"), "最高");
}

TEST_F(LabelLoading, MissingKeyFallsBackToEnglishAndIsLoggedOnce) {
  write_file(folder.path() / "label_japanese.json", R"({"Webcam": "ウェブカメラ", "Video": 3})");
  auto labels = Labels::load(folder.path(), log);
  EXPECT_EQ(labels.get("Select Camera"), "Camera:");
  EXPECT_EQ(labels.get("Select Camera"), "Camera:");
  EXPECT_EQ(labels.get("Video"), "Video");
  EXPECT_EQ(log_lines(), rendered({"label_japanese.json: label is not a text: Video",
                                   "Label missing, English text used: Select Camera",
                                   "Label missing, English text used: Video"}));
}

TEST_F(LabelLoading, ResolvedTableHoldsEveryKeyWithFallbacks) {
  write_file(folder.path() / "label_japanese.json",
             R"({"Webcam": "ウェブカメラ", "Extra": "追加"})");
  auto labels = Labels::load(folder.path(), log);
  const auto table = labels.resolved_table();
  EXPECT_EQ(table.size(), window_keys.size() + 1);
  EXPECT_EQ(table.at("Webcam"), "ウェブカメラ");
  EXPECT_EQ(table.at("Extra"), "追加");
  EXPECT_EQ(table.at("Invalid Frame Set"), "The start and end frame are not set correctly.");
  EXPECT_EQ(log_lines().size(), window_keys.size() - 1);  // each missing key once
}

struct BrokenFileCase {
  std::string name;
  std::string content;
};

class BrokenLabelFile : public LabelLoading,
                        public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(BrokenLabelFile, IsLoggedAndEnglishIsUsed) {
  write_file(folder.path() / "label_japanese.json", GetParam().content);
  auto labels = Labels::load(folder.path(), log);
  EXPECT_FALSE(labels.is_replacement());
  EXPECT_EQ(labels.get("Max"), "Max Speed");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("label_japanese.json ignored, English labels used"));
}

class UnusualLabelFile : public LabelLoading,
                         public ::testing::WithParamInterface<orvane::test::UnusualFile> {};

TEST_P(UnusualLabelFile, IsLoggedAndEnglishIsUsed) {
  orvane::test::make_unusual_file(GetParam(), folder.path() / "label_japanese.json",
                                  R"({"Max": "最高"})");
  auto labels = Labels::load(folder.path(), log);
  EXPECT_FALSE(labels.is_replacement());
  EXPECT_EQ(labels.get("Max"), "Max Speed");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("label_japanese.json ignored, English labels used"));
}

INSTANTIATE_TEST_SUITE_P(Table, UnusualLabelFile,
                         ::testing::ValuesIn(orvane::test::kEveryUnusualFile),
                         [](const auto& info) { return unusual_file_name(info.param); });

INSTANTIATE_TEST_SUITE_P(Contents, BrokenLabelFile,
                         ::testing::Values(BrokenFileCase{"NotJson", "{\"Max\": "},
                                           BrokenFileCase{"Array", "[\"Max\"]"},
                                           BrokenFileCase{"NotUtf8", "{\"Max\": \"\xff\xfe\"}"},
                                           BrokenFileCase{"Empty", ""}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::app
