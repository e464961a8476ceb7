#pragma once

#include "osc_bundle_reader.h"
#include "udp_receiver.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::avatar::test {

// One frame as a VMC receiver gets it: the messages of its datagrams, from /VMC/Ext/OK to
// /VMC/Ext/Blend/Apply.
struct VmcFrame {
  std::vector<OscElement> elements;
  std::size_t datagrams = 0;
  // Each bone's position and rotation as sent (px py pz qx qy qz qw), by Unity name.
  std::map<std::string, std::array<float, 7>> bones;
};

// The next frame's datagrams, each checked to be at most 1,500 bytes; nothing when a datagram
// does not come within `timeout_ms`.
inline std::optional<VmcFrame> receive_vmc_frame(const orvane::test::UdpReceiver& vmc,
                                                 int timeout_ms) {
  VmcFrame frame;
  while (const auto datagram = vmc.receive(timeout_ms)) {
    EXPECT_LE(datagram->size(), 1500U);
    ++frame.datagrams;
    for (OscElement& element : OscBundleReader(*datagram).elements()) {
      EXPECT_EQ(element.address == "/VMC/Ext/OK", frame.elements.empty()) << "OK opens a frame";
      if (element.address == "/VMC/Ext/Bone/Pos") {
        std::array<float, 7>& bone = frame.bones[std::get<std::string>(element.values.at(0))];
        for (std::size_t i = 0; i < bone.size(); ++i)
          bone[i] = std::get<float>(element.values.at(i + 1));
      }
      frame.elements.push_back(std::move(element));
    }
    if (frame.elements.back().address == "/VMC/Ext/Blend/Apply") return frame;
  }
  return std::nullopt;
}

}  // namespace orvane::avatar::test
