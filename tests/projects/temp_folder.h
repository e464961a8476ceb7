#pragma once

#include "temporary_folder.h"

namespace orvane::projects::test {
using orvane::test::TempFolder;
}  // namespace orvane::projects::test
