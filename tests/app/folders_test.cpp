#include "orvane/app/folders.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_file;

EnvironmentReader environment_of(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

struct PerUserCase {
  std::string name;
  Platform platform;
  std::map<std::string, std::string> environment;
  fs::path expected;
};

class PerUserFolder : public ::testing::TestWithParam<PerUserCase> {};

TEST_P(PerUserFolder, FollowsThePlatformRule) {
  EXPECT_EQ(per_user_folder(GetParam().platform, "/opt/orvane/bin", "/home/ada",
                            environment_of(GetParam().environment)),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, PerUserFolder,
    ::testing::Values(
        PerUserCase{"WindowsLocalAppData",
                    Platform::windows,
                    {{"LOCALAPPDATA", "/c/Local"}},
                    "/c/Local/Orvane"},
        PerUserCase{"WindowsUnset", Platform::windows, {}, "/opt/orvane/bin"},
        PerUserCase{"WindowsEmpty", Platform::windows, {{"LOCALAPPDATA", ""}}, "/opt/orvane/bin"},
        PerUserCase{"MacOs",
                    Platform::macos,
                    {{"XDG_DATA_HOME", "/x"}},
                    "/home/ada/Library/Application Support/Orvane"},
        PerUserCase{"LinuxXdg", Platform::linux, {{"XDG_DATA_HOME", "/data"}}, "/data/Orvane"},
        PerUserCase{"LinuxDefault", Platform::linux, {}, "/home/ada/.local/share/Orvane"},
        PerUserCase{"LinuxEmptyXdg",
                    Platform::linux,
                    {{"XDG_DATA_HOME", ""}},
                    "/home/ada/.local/share/Orvane"},
        PerUserCase{"LinuxRelativeXdgIsIgnored",
                    Platform::linux,
                    {{"XDG_DATA_HOME", "data"}},
                    "/home/ada/.local/share/Orvane"}),
    [](const auto& info) { return info.param.name; });

TEST(ResourceFolder, IsBesideTheProgramExceptInAMacBundle) {
  EXPECT_EQ(resource_folder(Platform::windows, "/a/bin", RunKind::kInstalled), "/a/bin");
  EXPECT_EQ(resource_folder(Platform::linux, "/a/bin", RunKind::kInstalled), "/a/bin");
  EXPECT_EQ(resource_folder(Platform::macos, "/A.app/Contents/MacOS", RunKind::kInstalled),
            "/A.app/Contents/Resources");
  EXPECT_EQ(resource_folder(Platform::macos, "/build/bin", RunKind::kDevelopment), "/build/bin");
}

TEST(DevelopmentRun, IsAProgramInsideABuildTree) {
  TempFolder folder;
  fs::create_directories(folder.path() / "bin");
  EXPECT_FALSE(is_development_run(folder.path() / "bin"));
  write_file(folder.path() / "CMakeCache.txt", "");
  EXPECT_TRUE(is_development_run(folder.path() / "bin"));
}

TEST(NonAsciiPath, IsFoundInAnyFolderName) {
  EXPECT_FALSE(has_non_ascii("/Users/ada/Orvane_Win"));
  EXPECT_TRUE(has_non_ascii("/Users/zoë/Orvane_Win"));
  EXPECT_TRUE(has_non_ascii("/ユーザー/Orvane"));
}

}  // namespace
}  // namespace orvane::app
