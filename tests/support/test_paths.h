#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

namespace orvane::test {

// Test media and MediaPipe's outputs for them live outside the repository.
inline std::filesystem::path testdata_dir() { return ORVANE_TESTDATA_DIR; }

inline bool has_testdata() { return std::filesystem::is_directory(testdata_dir()); }

// The model bundles sit next to the executables, as in a development run.
inline std::filesystem::path executable_dir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

inline std::filesystem::path model_path(const std::string& bundle) {
  return executable_dir() / bundle;
}

}  // namespace orvane::test

// Skips the current test when the shared test data folder is missing.
#define ORVANE_REQUIRE_TESTDATA()                                                       \
  do {                                                                                  \
    if (!::orvane::test::has_testdata())                                                \
      GTEST_SKIP() << "test data folder not found: " << ::orvane::test::testdata_dir(); \
  } while (0)

// Skips the current test when a model bundle has not been installed by the setup.
#define ORVANE_REQUIRE_MODEL(bundle)                                                   \
  do {                                                                                 \
    if (!std::filesystem::exists(::orvane::test::model_path(bundle)))                  \
      GTEST_SKIP() << "model bundle not installed (run ./scripts/test): " << (bundle); \
  } while (0)
