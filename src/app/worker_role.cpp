#include "orvane/app/worker_role.h"

#include <cstdlib>

namespace orvane::app {

bool is_video_worker_process() {
  const char* value = std::getenv(video_worker_environment_variable);
  return value != nullptr && *value != '\0';
}

}  // namespace orvane::app
