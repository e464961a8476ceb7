#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::test {

struct ToolRun {
  int exit_status = -1;
  std::string output;  // standard output and standard error
};

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command with standard output and standard error into `log`.
inline ToolRun run_shell(const std::string& command, const std::filesystem::path& log) {
  const std::string redirected = "{ " + command + "; } > " + quoted(log) + " 2>&1";
  ToolRun run;
  const int status = std::system(redirected.c_str());
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream file(log);
  std::ostringstream text;
  text << file.rdbuf();
  run.output = text.str();
  return run;
}

// Shell commands that stop every file the next command writes at 4 KiB: writes past that fail
// with EFBIG, as on a full disk, instead of raising the signal that would end it.
inline constexpr const char* kFileSizeLimit = "trap '' XFSZ; ulimit -f 8; ";

// The whole content of a file, byte for byte.
inline std::string file_content(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace orvane::test
