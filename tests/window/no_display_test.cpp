// The orvane program without a display: one line saying so and exit status 1, where Qt would
// abort.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <optional>
#include <string>

namespace orvane::window::test {
namespace {

// Starts the orvane program from the test binary's folder as a child process without display
// variables, and checks how it ends. Each case sets or omits QT_QPA_PLATFORM, and its named text
// must appear in the one line on standard error.
struct NoDisplayCase {
  const char* name;
  std::optional<QString> platform;  // QT_QPA_PLATFORM, or unset
  const char* named;                // how the line names it
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, PrintsOneLineAndExitsWithStatusOne) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes too, because the child would otherwise inherit the test run's own value,
  // such as offscreen, and need no display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(name);
  if (GetParam().platform) environment.insert("QT_QPA_PLATFORM", *GetParam().platform);
  QProcess orvane;
  orvane.setProcessEnvironment(environment);
  orvane.start(QCoreApplication::applicationDirPath() + "/orvane", {});
  // This is also false when the program could not be started, hence the error string.
  ASSERT_TRUE(orvane.waitForFinished(30000)) << orvane.errorString().toStdString();

  // An abort would count as CrashExit, so this tells a deliberate exit from one.
  EXPECT_EQ(orvane.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(orvane.exitCode(), 1);
  const QString errors = QString::fromUtf8(orvane.readAllStandardError());
  EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
  EXPECT_TRUE(
      errors.startsWith("no display: DISPLAY and WAYLAND_DISPLAY are unset and "
                        "QT_QPA_PLATFORM is " +
                        QString(GetParam().named)))
      << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Orvane, NoDisplay,
                         ::testing::Values(NoDisplayCase{"PlatformUnset", std::nullopt, "unset"},
                                           NoDisplayCase{"X11", QString("xcb"), "\"xcb\""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::window::test
