// The viewer's server of a real orvane-avatar process, reached over TCP on 127.0.0.1 by clients
// that misbehave in the ways a page never does.
#include "child_process.h"
#include "orvane/avatar/udp_endpoint.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/sender.h"
#include "raw_tcp_client.h"
#include "synthetic_records.h"
#include "temporary_folder.h"
#include "test_paths.h"
#include "udp_receiver.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::avatar {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::RawTcpClient;

constexpr auto kPatience = 10s;  // for the child to start or answer; never a speed check
// Longer than every timeout of the server (10 s for an HTTP exchange, 15 s of a silent page).
constexpr auto kServerTimeouts = 30s;

std::filesystem::path tool() { return orvane::test::executable_dir() / "orvane-avatar"; }
int free_port() { return UdpSocket::listen_on({"127.0.0.1", 0}).endpoint().port; }
std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

class ViewServerTest : public testing::Test {
 protected:
  // Starts the tool with the viewer on a free port; `shell_prefix` runs before it in a shell.
  void start(const std::string& shell_prefix = "") {
    listen_port = free_port();
    const std::string command = shell_prefix + "exec '" + tool().string() + "' --listen " +
                                local(listen_port) + " --vmc " + local(vmc.port()) + " --view 0";
    avatar = std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"-c", command},
                                            folder.path() / "output.txt");
    ASSERT_TRUE(avatar->wait_for_output("viewer on http://127.0.0.1:", kPatience))
        << avatar->output();
    ASSERT_TRUE(avatar->wait_for_output("/\n", kPatience)) << avatar->output();
    std::smatch found;
    const std::string output = avatar->output();
    ASSERT_TRUE(std::regex_search(output, found, std::regex("viewer on http://127.0.0.1:(\\d+)/")));
    view_port = std::stoi(found[1]);
  }

  // Sends `count` frames of a synthetic project, each once its VMC bundle for the one before
  // came back, so none is lost on the way in; `between` runs every 50 frames.
  void play_frames(std::size_t count, const std::function<void()>& between) {
    const projects::FrameRecords records = projects::test::synthetic_records(6, false);
    const auto project = folder.path() / "project";
    std::filesystem::create_directories(projects::picture_folder_path(project));
    projects::write_project_data_file(projects::data_file_path(project), records);
    projects::Sender sender(
        {}, [](const std::string&, const std::string& text) { ADD_FAILURE() << text; });
    sender.setup_client("127.0.0.1", listen_port);
    sender.set_project_dir(project);
    ASSERT_TRUE(sender.read_data({}));
    for (std::size_t frame = 0; frame < count; ++frame) {
      sender.send_data(frame % records.size());
      ASSERT_TRUE(vmc.receive(5000)) << "no bundle for frame " << frame << "\n" << avatar->output();
      if (frame % 50 == 0) between();
    }
  }

  std::string get(const std::string& request) {
    RawTcpClient client(view_port);
    client.send(request);
    return client.receive_until("\r\n\r\n", kPatience);
  }

  orvane::test::TempFolder folder;
  orvane::test::UdpReceiver vmc;
  std::unique_ptr<ChildProcess> avatar;
  int listen_port = 0;
  int view_port = 0;
};

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

TEST_F(ViewServerTest, RefusesRequestsWhoseHostItCannotTrust) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string own = local(view_port);
  struct Case {
    const char* name;
    std::string headers;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"own host", "Host: " + own + "\r\n", "HTTP/1.1 200 OK"},
      {"foreign host", "Host: example.com\r\n", "HTTP/1.1 403 Forbidden"},
      {"foreign host first, own last", "Host: example.com\r\nHost: " + own + "\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"own host first, foreign last", "Host: " + own + "\r\nHost: example.com\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"own host twice", "Host: " + own + "\r\nhost: " + own + "\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(status_line(get("GET / HTTP/1.1\r\n" + c.headers + "\r\n")), c.status) << c.name;
}

// The policy allows the page's own origin and what it makes from a dropped file, runs only the
// inline script the page holds (its import map, by hash) and forbids framing the page.
TEST_F(ViewServerTest, SendsAContentSecurityPolicyWithThePage) {
  ASSERT_NO_FATAL_FAILURE(start());
  RawTcpClient client(view_port);
  client.send("GET / HTTP/1.1\r\nHost: " + local(view_port) + "\r\n\r\n");
  const std::string reply = client.receive_until("</html>", kPatience);
  std::smatch found;
  ASSERT_TRUE(
      std::regex_search(reply, found, std::regex("\r\nContent-Security-Policy: ([^\r]*)\r\n")))
      << reply.substr(0, reply.find("\r\n\r\n"));
  const std::string policy = found[1];
  const std::string port = std::to_string(view_port);
  for (const std::string& directive :
       {std::string("default-src 'self'"), std::string("frame-ancestors 'none'"),
        std::string("object-src 'none'"), std::string("img-src 'self' blob: data:"),
        "ws://127.0.0.1:" + port, "ws://localhost:" + port})
    EXPECT_NE(policy.find(directive), std::string::npos) << directive << "\n" << policy;
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("*"), std::string::npos) << policy;

  const std::regex inline_script("<script type=\"importmap\">([\\s\\S]*?)</script>");
  ASSERT_TRUE(std::regex_search(reply, found, inline_script)) << reply;
  const QByteArray text = QByteArray::fromStdString(found[1]);
  const std::string hash =
      QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64().toStdString();
  EXPECT_NE(policy.find("'sha256-" + hash + "'"), std::string::npos) << policy;
}

// The page's controls send cutoffs of 0.5..20 Hz and beta 0..5; values far outside are
// refused like malformed ones, so no page can freeze the avatar.
TEST_F(ViewServerTest, RefusesSmoothingSettingsOutsideTheirRanges) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto settings = [](const std::string& min_cutoff, const std::string& beta,
                           const std::string& derivative_cutoff) {
    return "{\"smoothing\": {\"enabled\": true, \"min_cutoff_hz\": " + min_cutoff +
           ", \"beta\": " + beta + ", \"derivative_cutoff_hz\": " + derivative_cutoff + "}}";
  };
  struct Case {
    std::string message;
    bool refused;
  };
  const std::vector<Case> cases = {
      {settings("5", "0.5", "1"), false},     {settings("0.5", "0", "1"), false},
      {settings("20", "5", "1"), false},      {settings("5e-324", "0.5", "1"), true},
      {settings("5", "0.5", "5e-324"), true}, {settings("0.001", "0.5", "1"), true},
      {settings("1e308", "0.5", "1"), true},  {settings("5", "1e308", "1"), true},
      {settings("5", "-0.1", "1"), true},
  };
  for (const Case& c : cases) {
    RawTcpClient page(view_port);
    page.send(test::upgrade_request(view_port));
    // The switch, then the current settings.
    ASSERT_NE(page.receive_until("}}", kPatience).find("\"smoothing\""), std::string::npos);
    page.send(test::client_text_frame(c.message));
    const std::string answer = page.receive_until("}", kPatience);
    EXPECT_EQ(answer.find("\"error\"") != std::string::npos, c.refused) << c.message << "\n"
                                                                        << answer;
  }
}

// Each client holds the connection in its own way; the server closes every one, and stays
// reachable for a page that behaves.
TEST_F(ViewServerTest, ClosesClientsThatHoldItsResources) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string settings = test::client_text_frame(
      "{\"smoothing\": {\"enabled\": true, \"min_cutoff_hz\": 5, "
      "\"beta\": 0.5, \"derivative_cutoff_hz\": 1}}");
  struct Case {
    const char* name;
    std::unique_ptr<RawTcpClient> client;
    std::string sent_every_second;  // about, while the test waits for the server to close it
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, std::unique_ptr<RawTcpClient> client,
                       std::string sent_every_second = {}) {
    cases.push_back({name, std::move(client), std::move(sent_every_second)});
  };
  add("connects and says nothing", std::make_unique<RawTcpClient>(view_port));
  auto partial_head = std::make_unique<RawTcpClient>(view_port);
  partial_head->send("GET / HTTP/1.1\r\nHost: " + local(view_port) + "\r\n");
  add("never finishes its request head", std::move(partial_head));
  // A small receive buffer, so the server's queue for it fills within a few hundred frames.
  auto not_reading = std::make_unique<RawTcpClient>(view_port, 4096);
  not_reading->send(test::upgrade_request(view_port));
  not_reading->receive_until("}}", kPatience);
  RawTcpClient* never_reads = not_reading.get();
  add("never reads the frames, but keeps talking", std::move(not_reading), settings);

  // Settings from the client that never reads keep it from counting as silent.
  ASSERT_NO_FATAL_FAILURE(play_frames(800, [&] { never_reads->send(settings); }));
  // These two after the frames, so that only what they do can end them.
  auto large = std::make_unique<RawTcpClient>(view_port);
  large->send(test::upgrade_request(view_port));
  large->receive_until("}}", kPatience);
  large->send(test::client_frame(0x1, std::string(4096, 'a'), 100'000'000));
  // Sending on and on, as a client with 100 MB to send does.
  add("announces a 100 MB text message", std::move(large), std::string(64 * 1024, 'a'));
  auto silent = std::make_unique<RawTcpClient>(view_port);
  silent->send(test::upgrade_request(view_port));
  silent->receive_until("}}", kPatience);
  add("reads, but never answers a ping", std::move(silent));
  // All at once, each client doing its part meanwhile.
  std::vector<bool> closed(cases.size(), false);
  const auto give_up = std::chrono::steady_clock::now() + kServerTimeouts;
  while (std::find(closed.begin(), closed.end(), false) != closed.end() &&
         std::chrono::steady_clock::now() < give_up) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (closed[i]) continue;
      const Case& c = cases[i];
      // A send fails once the server has closed the connection.
      closed[i] = (!c.sent_every_second.empty() && !c.client->send(c.sent_every_second)) ||
                  c.client->closed_by_server(200ms);
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(closed[i]) << cases[i].name;
  EXPECT_EQ(status_line(get("GET / HTTP/1.1\r\nHost: " + local(view_port) + "\r\n\r\n")),
            "HTTP/1.1 200 OK");
}

// Processor time of a process so far, from /proc.
std::chrono::duration<double> processor_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long long user = 0, system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stoll(field);
    if (index == 15) system = std::stoll(field);
  }
  return std::chrono::duration<double>(static_cast<double>(user + system) /
                                       static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// Out of descriptors, the server neither spins on the connections it cannot take nor stops
// taking them once descriptors are free again.
TEST_F(ViewServerTest, WaitsWhileOutOfDescriptorsAndServesAgainAfterwards) {
  ASSERT_NO_FATAL_FAILURE(start("ulimit -n 48; "));
  std::vector<std::unique_ptr<RawTcpClient>> held;
  for (int i = 0; i < 80; ++i) {
    held.push_back(std::make_unique<RawTcpClient>(view_port));
    // One at a time, as clients come in practice.
    std::this_thread::sleep_for(2ms);
  }
  std::this_thread::sleep_for(500ms);
  const auto before = processor_time(avatar->pid());
  std::this_thread::sleep_for(2s);
  const auto used = processor_time(avatar->pid()) - before;
  // Idle but for the stream's thread; a server spinning on accept takes most of a core.
  EXPECT_LT(used.count(), 0.5) << "processor seconds in 2 s while out of descriptors";

  held.clear();
  EXPECT_EQ(status_line(get("GET / HTTP/1.1\r\nHost: " + local(view_port) + "\r\n\r\n")),
            "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace orvane::avatar
