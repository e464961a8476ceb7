#pragma once

#include "app_test_support.h"
#include "orvane/app/camera_discovery.h"
#include "orvane/app/log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::app::test {

// Two cameras; camera 1 lists the most resolutions, and its index is written as a text.
inline const std::string two_cameras =
    R"({"connected_cameras": {"Front": 0, "Back": "1"}, )"
    R"("camera_supported_resolutions": {"0": ["640 480", "1280 720"], )"
    R"("1": ["640 480", "1280 720", "1920 1080"]}})";

// A resource folder holding the stand-in camera_finder and a per-user folder with the log.
class DiscoveryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(resource());
    std::filesystem::create_directories(user());
    log.set_up(user());
  }

  std::filesystem::path resource() const { return folder.path() / "resource"; }
  std::filesystem::path user() const { return folder.path() / "user"; }

  // Installs the stand-in under the platform's file name with its behaviour per backend.
  void install_finder(Platform platform, const nlohmann::json& behaviour) {
    std::filesystem::copy_file(FAKE_CAMERA_FINDER, camera_finder_path(platform, resource()),
                               std::filesystem::copy_options::overwrite_existing);
    write_file(resource() / "fake_behaviour.json", behaviour.dump());
  }

  DiscoveryResult discover(Platform platform,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return discover_cameras({platform, resource(), user(), limit}, log);
  }

  std::vector<std::string> log_lines() const { return read_lines(user() / "interface.log"); }
  std::vector<std::string> finder_calls() const {
    return read_lines(resource() / "fake_calls.txt");
  }
  std::string salvage_path(const std::string& backend) const {
    return (user() / (backend + ".json")).string();
  }

  TempFolder folder;
  Log log;
};

}  // namespace orvane::app::test
