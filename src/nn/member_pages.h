#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "huge_pages.h"

namespace orvane::nn {

// read_bundle_member for a network about to be parsed: the bytes in huge pages, with the same
// checks and errors.
HugePageBuffer read_member_pages(const std::string& bundle_path, const std::string& member);
HugePageBuffer read_member_pages(std::span<const std::byte> bundle, const std::string& origin,
                                 const std::string& member);

}  // namespace orvane::nn
