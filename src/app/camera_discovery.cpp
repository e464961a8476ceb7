#include "orvane/app/camera_discovery.h"

#include "orvane/app/capture_backend.h"
#include "orvane/app/process_runner.h"
#include "orvane/app/settings_files.h"
#include "orvane/files/regular_file.h"

#include <charconv>
#include <cstdint>

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

std::optional<int> parse_decimal(const std::string& text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (begin == end || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// A discovery record lists a few cameras and their resolutions.
constexpr std::size_t kMaxDiscoveryRecordBytes = 1 << 20;

std::string read_discovery_record(const fs::path& file) {
  return files::read_regular_file(file, kMaxDiscoveryRecordBytes);
}

// The record when the text is JSON that passes the acceptance test and is usable.
std::optional<DiscoveryRecord> usable_record(const std::string& text, const std::string& source,
                                             Log& log) {
  auto value = DiscoveryRecord::parse(text);  // throws on text that is not JSON
  if (!passes_acceptance_test(value)) return std::nullopt;
  if (const auto defect = record_defect(value); !defect.empty()) {
    log.log_message(source + ": discovery record ignored: " + defect);
    return std::nullopt;
  }
  return value;
}

class BackendRun {
 public:
  BackendRun(const DiscoveryConfig& config, const fs::path& finder, Log& log)
      : config_(config), finder_(finder), log_(log) {}

  // The accepted record of one run, or nothing.
  std::optional<DiscoveryRecord> run(const std::string& backend) {
    log_.log_message(backend + ": camera_finder.exe started.");
    try {
      return config_.platform == Platform::windows ? run_with_files(backend)
                                                   : run_captured(backend);
    } catch (const std::exception& failure) {
      log_.log_message(backend + ": " + failure.what());
      log_.log_message(backend + ": Finding connected cameras failed.");
    }
    return std::nullopt;
  }

 private:
  [[noreturn]] static void fail(const std::string& why) { throw std::runtime_error(why); }

  std::optional<DiscoveryRecord> run_captured(const std::string& backend) {
    const auto run = run_program(finder_, {backend}, config_.time_limit);
    if (run.outcome != ProgramRun::Outcome::finished) fail(run.failure);
    log_.log_message(backend + ": " + std::to_string(run.exit_status) + " " + run.standard_output +
                     " " + run.standard_error);
    if (run.exit_status != 0) fail("exit status " + std::to_string(run.exit_status));
    return usable_record(run.standard_output, backend, log_);
  }

  std::optional<DiscoveryRecord> run_with_files(const std::string& backend) {
    const OutputFiles files{config_.log_file_path / (backend + "_stdout.log"),
                            config_.log_file_path / (backend + "_stderr.log")};
    const auto run =
        run_program(finder_, {backend, config_.log_file_path.string()}, config_.time_limit, files);
    if (run.outcome != ProgramRun::Outcome::finished) fail(run.failure);
    if (run.exit_status != 0) fail("exit status " + std::to_string(run.exit_status));
    log_.log_message(backend + ": camera_finder.exe done without an error!");
    auto record = usable_record(read_discovery_record(files.standard_output), backend, log_);
    if (record) log_.log_message(backend + ": Finding connected cameras succeeded.");
    return record;
  }

  const DiscoveryConfig& config_;
  const fs::path& finder_;
  Log& log_;
};

void salvage(const std::string& backend, const fs::path& folder, CameraInfo& camera_info,
             Log& log) {
  const fs::path file = folder / (backend + ".json");
  std::error_code error;
  if (!fs::exists(file, error)) {
    log.log_message("camera_info_file: " + file.string() + " does not exist.");
    return;
  }
  if (camera_info.contains(backend)) return;
  log.log_message("Salvage from camera_info_file: " + file.string());
  try {
    if (auto record = usable_record(read_discovery_record(file), file.string(), log)) {
      camera_info[backend] = std::move(*record);
    }
  } catch (const std::exception& failure) {
    log.log_message("camera_info_file ignored: " + file.string() + ": " + failure.what());
  }
}

// The camera whose resolution list is longest; the earliest on a tie.
int default_webcam_id(const DiscoveryRecord& record) {
  const auto& resolutions = record["camera_supported_resolutions"];
  auto best = resolutions.begin();
  for (auto it = resolutions.begin(); it != resolutions.end(); ++it) {
    if (it.value().size() > best.value().size()) best = it;
  }
  return *parse_decimal(best.key());
}

}  // namespace

fs::path camera_finder_path(Platform platform, const fs::path& resource_path) {
  return resource_path / (platform == Platform::windows ? "camera_finder.exe" : "camera_finder");
}

bool passes_acceptance_test(const DiscoveryRecord& value) {
  if (!value.is_object() || value.empty()) return false;
  for (const char* member : {"connected_cameras", "camera_supported_resolutions"}) {
    const auto found = value.find(member);
    if (found == value.end() || !found->is_object() || found->empty()) return false;
  }
  return true;
}

std::optional<int> camera_index_value(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) {
    const auto wide = value.get<long long>();
    if (wide < INT32_MIN || wide > INT32_MAX) return std::nullopt;
    return static_cast<int>(wide);
  }
  if (value.is_string()) return parse_decimal(value.get<std::string>());
  return std::nullopt;
}

std::string record_defect(const DiscoveryRecord& record) {
  for (const auto& [name, index] : record["connected_cameras"].items()) {
    if (!camera_index_value(index)) return "index of camera \"" + name + "\" is not a whole number";
  }
  for (const auto& [key, list] : record["camera_supported_resolutions"].items()) {
    if (!parse_decimal(key)) return "camera key \"" + key + "\" is not a whole number";
    if (!list.is_array()) return "resolutions of camera " + key + " are not a list";
    for (const auto& resolution : list) {
      if (!resolution.is_string()) return "a resolution of camera " + key + " is not a text";
    }
  }
  return "";
}

DiscoveryResult discover_cameras(const DiscoveryConfig& config, Log& log) {
  const auto backends = backends_to_try(config.platform);
  const auto finder = camera_finder_path(config.platform, config.resource_path);
  DiscoveryResult result;
  BackendRun runner(config, finder, log);
  for (const auto& backend : backends) {
    if (auto record = runner.run(backend)) result.camera_info[backend] = std::move(*record);
  }
  for (const auto& backend : backends) {
    salvage(backend, config.log_file_path, result.camera_info, log);
  }
  result.directshow_available = result.camera_info.contains("CAP_DSHOW");
  result.webcam_available = !result.camera_info.empty();
  result.capture_api_backends = result.directshow_available ? cap_dshow() : cap_any();

  // The stored choice applies without a camera too: its video file is then the only live source.
  const int chosen_backend = result.capture_api_backends;
  CameraSelection selection;
  if (result.webcam_available)
    selection.webcam_id = default_webcam_id(result.camera_info.at(backend_name(chosen_backend)));
  selection.capture_api_backends = chosen_backend;
  const CapAnyBackend cap_any_backend = result.camera_info.contains("CAP_ANY")
                                            ? CapAnyBackend::kAvailable
                                            : CapAnyBackend::kUnavailable;
  apply_selected_camera_file(config.log_file_path / "selected_camera.txt", cap_any_backend,
                             selection);
  result.webcam_id = selection.webcam_id;
  result.current_resolution = selection.current_resolution;
  result.capture_api_backends = selection.capture_api_backends;
  result.flip_h = selection.flip_h;
  result.flip_v = selection.flip_v;
  result.video_file = selection.video_file;
  if (!result.webcam_available) return result;
  log.log_message("backend: " + backend_name(chosen_backend) +
                  " webcam_id: " + std::to_string(result.webcam_id));
  return result;
}

}  // namespace orvane::app
