// Avatar Viewer: the window runs the real orvane-avatar on its motion target and opens the page.

#include "loopback_socket.h"
#include "orvane/window/settings_dialogs.h"
#include "orvane/window/viewer_address_line.h"
#include "window_fixture.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <csignal>
#include <functional>

namespace orvane::window::test {
namespace {

// The first line of the answer to a GET of the page, empty when none comes within a second.
std::string status_line_of_get(const QUrl& page) {
  // A plain blocking socket, so the check depends neither on Qt's event loop nor on a browser.
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(page.port()));
  std::string answer;
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    const std::string request = "GET " + page.path().toStdString() +
                                " HTTP/1.1\r\nHost: " + page.authority().toStdString() +
                                "\r\nConnection: close\r\n\r\n";
    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd wait{socket, POLLIN, 0};
    char buffer[512];
    // The status line may arrive in pieces, so reading goes on until its line end is there. The
    // timeout of 1000 ms applies to each wait, and a closed connection ends the loop through n <=
    // 0.
    while (answer.find("\r\n") == std::string::npos && ::poll(&wait, 1, 1000) > 0) {
      const ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(socket);
  // Without a line end find() gives npos, and whatever arrived is returned whole; after a failed
  // connect that is the empty string.
  return answer.substr(0, answer.find("\r\n"));
}

// The orvane-avatar processes this test started, by id, from /proc.
std::vector<int> viewer_children() {
  // Reads the process table instead of asking the window, so a viewer that the window has lost
  // track of is found as well.
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = read_file(entry.path() / "stat");
    // The name stands in parentheses and may contain some itself, hence the search for the last
    // closing one. In "123 (orvane-avatar) S 100 ..." the text from name_end + 2 starts at "S
    // 100", the state and the parent's id.
    const auto name_start = stat.find('('), name_end = stat.rfind(')');
    if (name_start == std::string::npos || name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    // State Z is a process that has ended but has not been waited for, so it does not count as
    // running. The kernel cuts names to 15 characters; "orvane-avatar" has 13 and can be compared
    // whole.
    if (parent == ::getpid() && state != 'Z' &&
        stat.substr(name_start + 1, name_end - name_start - 1) == "orvane-avatar")
      found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

std::string command_line(int process) {
  std::string text = read_file(fs::path("/proc") / std::to_string(process) / "cmdline");
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

class AvatarViewerTest : public WindowTest {
 protected:
  // The window on a free motion target, with the built orvane-avatar, a free page port and a
  // recording in place of the browser.
  void open_viewer_window(std::uint16_t view_port = 0) {
    shell.port = free_udp_port();
    open_window();
    AvatarViewerSettings& settings = window->avatar_viewer().settings();
    // Taken from the directory of the test program, so an installed copy elsewhere is not picked
    // up.
    settings.program = QCoreApplication::applicationDirPath().toStdString() + "/orvane-avatar";
    settings.view_port = view_port;
    // Records the page and leaves the failure callback unused, which to the window looks like a
    // browser that opened without trouble.
    settings.open_page = [this](const QUrl& page, const BrowserFailure&) {
      opened.push_back(page);
    };
  }

  void trigger() { widget<QAction>("avatar_viewer").trigger(); }

  // The pages in the order they were opened; a page opened twice is listed twice.
  std::vector<QUrl> opened;
};

TEST_F(AvatarViewerTest, OpensTheServedPageAndStartsOneViewerOnly) {
  open_viewer_window();
  trigger();
  // Checked without waiting: by the time the action returns, the viewer has been started and its
  // page opened. On failure the texts of the message boxes explain why.
  ASSERT_EQ(opened.size(), 1u) << testing::PrintToString(prompts.texts());
  const QUrl page = opened.front();
  EXPECT_EQ(page.scheme(), "http");
  EXPECT_EQ(page.host(), "127.0.0.1");
  EXPECT_GT(page.port(), 0);
  EXPECT_EQ(page.path(), "/");
  EXPECT_EQ(page.query(), "lang=en");
  // Fetches the page over the network, which shows that the address is really being served and not
  // just displayed.
  EXPECT_EQ(status_line_of_get(page), "HTTP/1.1 200 OK");
  EXPECT_TRUE(widget<ViewerAddressLine>("viewer_address_line").isVisible());
  EXPECT_EQ(widget<ViewerAddressLine>("viewer_address_line").address(), page.toString());
  EXPECT_TRUE(logged("Avatar viewer: serving " + page.toString().toStdString() +
                     " for the motion target 127.0.0.1:" + std::to_string(shell.port)));

  const std::vector<int> children = viewer_children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_NE(command_line(children.front()).find("--listen 127.0.0.1:" + std::to_string(shell.port)),
            std::string::npos);
  // A second use opens the same page again but keeps the process: the list of ids must be the same
  // as before.
  trigger();
  EXPECT_EQ(opened, (std::vector<QUrl>{page, page}));
  EXPECT_EQ(viewer_children(), children);
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(AvatarViewerTest, FollowsANewMotionTarget) {
  open_viewer_window();
  trigger();
  ASSERT_EQ(viewer_children().size(), 1u);
  // The ids are kept because the count alone, one before and one after, could not tell a restarted
  // viewer from the old one.
  const std::vector<int> first = viewer_children();

  const int new_port = free_udp_port();
  window->open_ip_address_window();
  auto& dialog = *window->findChildren<IpAddressDialog*>().back();
  // Another address of the loopback network, so the target is still on this machine while both its
  // address and its port change.
  dialog.address_entry().setText("127.0.0.2");
  dialog.port_entry().setText(QString::number(new_port));
  QTest::mouseClick(&dialog.ok_button(), Qt::LeftButton);

  const std::vector<int> moved = viewer_children();
  ASSERT_EQ(moved.size(), 1u) << testing::PrintToString(prompts.texts());
  EXPECT_NE(moved, first);
  EXPECT_NE(command_line(moved.front()).find("--listen 127.0.0.2:" + std::to_string(new_port)),
            std::string::npos);
  EXPECT_EQ(opened.size(), 1u);  // the open page reconnects by itself
}

TEST_F(AvatarViewerTest, ClosingTheWindowEndsTheViewer) {
  open_viewer_window();
  trigger();
  // Taken before closing, because afterwards there is no running child left to read the id from.
  const std::vector<int> children = viewer_children();
  ASSERT_EQ(children.size(), 1u);
  window->close();
  EXPECT_TRUE(viewer_children().empty());
  // Signal 0 sends nothing and only tests whether the process exists. A child that has ended but
  // has not been waited for still exists in this sense, so this also shows that the window
  // collected it.
  EXPECT_NE(::kill(children.front(), 0), 0);
  EXPECT_TRUE(logged("Avatar viewer: stopped"));
}

struct BusyCase {
  const char* name;
  // Has to match what the viewer binds, as UDP and TCP ports are separate: SOCK_DGRAM for the
  // motion target, SOCK_STREAM for the page.
  int socket_type;
  // Points the window at the busy port: the motion target or the page's port.
  std::function<void(AvatarViewerTest&, int busy_port)> occupy;
  const char* message;  // part of orvane-avatar's own message
};

// AvatarViewerTest is already a fixture, so the parameter comes from WithParamInterface and not
// from TestWithParam, which would bring in a second testing::Test base.
class BusyPort : public AvatarViewerTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyPort, ShowsTheViewersMessageAndLeavesNoViewer) {
  open_viewer_window();
  // Holds the port until the test ends, so it is still taken when the viewer tries to bind it.
  const LoopbackSocket taken(GetParam().socket_type);
  // Comes after open_viewer_window(), which sets both ports itself and would overwrite the busy
  // one.
  GetParam().occupy(*this, taken.port());
  trigger();
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(viewer_children().empty());
  // The window must have forgotten the process as well, not only have ended it.
  EXPECT_EQ(window->avatar_viewer().process_id(), std::nullopt);
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, "error");
  EXPECT_EQ(prompts.boxes[0].title, "Avatar Viewer");
  EXPECT_TRUE(prompts.boxes[0].text.starts_with("The avatar viewer could not start:\n\n"))
      << prompts.boxes[0].text;
  EXPECT_NE(prompts.boxes[0].text.find(GetParam().message), std::string::npos)
      << prompts.boxes[0].text;
  EXPECT_FALSE(widget<ViewerAddressLine>("viewer_address_line").isVisible());
  EXPECT_TRUE(logged(std::string("Avatar viewer: failed: ")));
}

INSTANTIATE_TEST_SUITE_P(
    AvatarViewer, BusyPort,
    ::testing::Values(BusyCase{"MotionTarget", SOCK_DGRAM,
                               [](AvatarViewerTest& test, int port) { test.shell.port = port; },
                               "the port is already in use by another program"},
                      BusyCase{"ViewerPage", SOCK_STREAM,
                               [](AvatarViewerTest& test, int port) {
                                 test.window->avatar_viewer().settings().view_port =
                                     static_cast<std::uint16_t>(port);
                               },
                               "cannot serve the viewer on 127.0.0.1:"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page follows the window's language, and a refusal speaks it with its detail kept.
TEST_F(AvatarViewerTest, TheJapaneseWindowOpensTheJapanesePageAndExplainsInJapanese) {
  // The labels are copied and loaded before the window opens, so that it is built in Japanese from
  // the start.
  fs::copy_file(LABEL_JAPANESE_JSON, application_path() / "label_japanese.json");
  shell.set_up_folders_log_and_labels();
  open_viewer_window();
  trigger();
  ASSERT_EQ(opened.size(), 1u) << testing::PrintToString(prompts.texts());
  EXPECT_EQ(opened.front().query(), "lang=ja");

  // Ends the first viewer, so the next trigger has to start a new one and meets the refused
  // target.
  window->close_app();
  shell.ip_address = "avatar-host";  // a name: refused before anything is sent
  trigger();
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].title, "アバタービューアー");
  // Compared whole, not by a part, so the translated sentences and the untranslated target at the
  // end are both checked.
  EXPECT_EQ(prompts.boxes[0].text,
            "アバタービューアーを起動できませんでした:\n\n送信先がこのコンピューター (127.x.x.x) "
            "ではありません。ビューアーはこのコンピューターへ送られたデータだけを受け取ります:\n"
            "avatar-host:" +
                std::to_string(shell.port));
}

struct BrowserCase {
  const char* name;
  const char* program;  // run with the page's address
  const char* reason;   // part of the reported reason
};

class BrowserFails : public AvatarViewerTest, public ::testing::WithParamInterface<BrowserCase> {};

// The viewer runs on; the address stays shown to be copied, and the failure is reported.
TEST_P(BrowserFails, TheAddressStaysShownAndTheFailureIsReported) {
  open_viewer_window();
  // Replaces the recording that open_viewer_window() put in place, so `opened` stays empty in
  // these tests.
  window->avatar_viewer().settings().open_page = browser_program(GetParam().program);
  trigger();
  // A browser's failure can arrive after trigger() has returned. qWaitFor keeps the event loop
  // running meanwhile, for at most 10 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.boxes.empty(); }, 10000));
  // Read from the launcher, as no recording has seen the address here.
  const QString page = window->avatar_viewer().page().toString();
  EXPECT_FALSE(page.isEmpty());
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, "warning");
  EXPECT_TRUE(prompts.boxes[0].text.starts_with(
      "No browser opened the viewer page. Open this address in a browser:\n" + page.toStdString() +
      "\n\n"))
      << prompts.boxes[0].text;
  EXPECT_NE(prompts.boxes[0].text.find(GetParam().reason), std::string::npos)
      << prompts.boxes[0].text;
  EXPECT_TRUE(logged("Avatar viewer: the browser did not open " + page.toStdString() + ": "));
  // A browser that fails does not end the viewer, so the address shown still leads to a running
  // page.
  EXPECT_EQ(viewer_children().size(), 1u);

  auto& line = widget<ViewerAddressLine>("viewer_address_line");
  EXPECT_TRUE(line.isVisible());
  EXPECT_EQ(line.address(), page);
  QTest::mouseClick(&widget<QPushButton>("copy_viewer_address"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), page);
}

// Two ways to fail: a program that runs and ends with exit code 1, and a path at which there is
// nothing to run.
INSTANTIATE_TEST_SUITE_P(AvatarViewer, BrowserFails,
                         ::testing::Values(BrowserCase{"EndsWithAFailure", "false",
                                                       "false ended with exit code 1"},
                                           BrowserCase{"CannotStart", "/nonexistent/orvane-browser",
                                                       "cannot run /nonexistent/orvane-browser"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the launcher without a window, so the refusal can be caught as an exception instead of
// being read from a message box.
TEST(AvatarViewerLauncher, RefusesATargetOffThisMachineWithoutStarting) {
  std::vector<QUrl> opened;
  AvatarViewerLauncher launcher(
      {QCoreApplication::applicationDirPath().toStdString() + "/orvane-avatar",
       0,
       std::chrono::milliseconds(10000),
       [&](const QUrl& page, const BrowserFailure&) { opened.push_back(page); },
       {}});
  // Only refused by its text: nothing is sent or bound.
  try {
    launcher.open("avatar-host", 39540, {});
    FAIL() << "accepted";
  } catch (const AvatarViewerError& error) {
    EXPECT_NE(std::string(error.what()).find("avatar-host:39540 is not on this machine"),
              std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(opened.empty());
  // The refusal has to come before the process is started, so not even a short-lived child may
  // remain.
  EXPECT_TRUE(viewer_children().empty());
}

}  // namespace
}  // namespace orvane::window::test
