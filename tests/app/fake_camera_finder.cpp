// A stand-in for camera_finder. Beside it, fake_behaviour.json maps a backend name to what the
// run does: "sleep_ms", "stdout", "stderr", "salvage" (text left in FOLDER/BACKEND.json, FOLDER
// being the second argument or "salvage_folder"), "crash" and "exit". Each run appends its
// arguments, one line per run, to fake_calls.txt beside it.

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path home = fs::path(argv[0]).parent_path();
  {
    std::ofstream calls(home / "fake_calls.txt", std::ios::app);
    for (int i = 1; i < argc; ++i) calls << (i > 1 ? "|" : "") << argv[i];
    calls << '\n';
  }
  std::ifstream behaviour_file(home / "fake_behaviour.json");
  const auto all = nlohmann::json::parse(behaviour_file);
  const std::string backend = argc > 1 ? argv[1] : "";
  if (!all.contains(backend)) return 3;
  const auto& behaviour = all[backend];
  std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.value("sleep_ms", 0)));
  if (behaviour.contains("salvage")) {
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(behaviour["salvage_folder"]);
    std::ofstream(folder / (backend + ".json")) << behaviour["salvage"].get<std::string>();
  }
  std::cout << behaviour.value("stdout", "") << std::flush;
  std::cerr << behaviour.value("stderr", "") << std::flush;
  if (behaviour.value("crash", false)) std::raise(SIGKILL);
  return behaviour.value("exit", 0);
}
