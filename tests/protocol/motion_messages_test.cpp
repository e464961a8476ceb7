#include "orvane/protocol/motion_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::protocol {
namespace {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The documented table is the wire contract a receiver reads; it must say what the code sends.
TEST(MotionMessages, TheDocumentedTableIsTheCodesTable) {
  const std::string doc =
      read_text(std::filesystem::path(ORVANE_SOURCE_DIR) / "docs/motion_stream.md");
  ASSERT_FALSE(doc.empty());
  for (const MotionMessageForm& form : kMotionMessages) {
    const std::string row =
        "| \"" + std::string(form.path) + "\" | " + std::string(form.live_payload) + " | " +
        std::string(form.playback_payload) + " | " + std::string(form.live_thread) + " |";
    EXPECT_NE(doc.find(row), std::string::npos) << "docs/motion_stream.md lacks the row\n" << row;
  }
  // No row for an address the code does not send.
  std::size_t documented = 0;
  for (std::size_t at = doc.find("\n| \"/"); at != std::string::npos;
       at = doc.find("\n| \"/", at + 1))
    ++documented;
  EXPECT_EQ(documented, kMotionMessages.size());
}

}  // namespace
}  // namespace orvane::protocol
