// The real program: its operator commands, stopping on SIGTERM with a request in flight, and
// durability when it is killed outright during a burst of registrations.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_service.h"
#include "core/json.h"
#include "raw_socket.h"
#include "temp_dir.h"

namespace pellwyn::server {
namespace {

using namespace std::chrono_literals;
using testing::ChildService;
using testing::RawSocket;
using testing::run_command;
using testing::TempDir;

// The service's own log, for the message of a failed expectation.
std::string service_log(const TempDir& dir) {
  std::ifstream in(dir.path() / "pellwyn-service.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string FIXTURE = std::string("PWX=") + PELLWYN_FIXTURES + "/advice/pwx_set.json";

TEST(ServiceProcess, OperatorCommandsFillTheDatabaseTheServiceReads) {
  TempDir dir;
  const std::string data = dir.path().string();
  EXPECT_EQ(run_command({"migrate", "--data", data}).first, 0);
  const auto added = run_command({"release", "add", "--platform", "linux", "--arch", "x86_64",
                                  "--version", "0.1.41", "--url", "https://example.org/p.AppImage",
                                  "--notes", "Fixes", "--data", data});
  EXPECT_EQ(added.first, 0) << added.second;
  EXPECT_NE(run_command({"release", "add", "--platform", "linux", "--data", data}).first, 0)
      << "a release needs a version and a URL";
  EXPECT_EQ(run_command({"reset-password", "nobody@example.org", "--data", data}).first, 1);

  ChildService service({"--data", data, "--set-file", FIXTURE});
  ASSERT_GT(service.port(), 0);
  httplib::Client c("127.0.0.1", service.port());
  c.set_read_timeout(60, 0);
  const auto version = c.Get("/api/app/version?platform=linux&arch=x86_64");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  EXPECT_EQ(parse_json(version->body).value_or(Json())["notes"], "Fixes");
  ASSERT_EQ(c.Post("/api/auth/register", R"({"email":"p@example.org","password":"correct horse"})",
                   "application/json")
                ->status,
            200);
  const auto link = run_command({"reset-password", "P@example.org", "--data", data, "--public-url",
                                 "https://pellwyn.example/"});
  EXPECT_EQ(link.first, 0);
  EXPECT_EQ(link.second.rfind("https://pellwyn.example/reset?token=pwr_", 0), 0u) << link.second;

  service.signal(SIGTERM);
  EXPECT_EQ(service.wait_exit(), 0);
}

TEST(ServiceProcess, SigtermFinishesTheRequestInFlightAndExitsZero) {
  TempDir dir;
  ChildService service({"--data", dir.path().string(), "--set-file", FIXTURE});
  ASSERT_GT(service.port(), 0);
  const std::string body = R"({"email":"late@example.org","password":"correct horse"})";
  RawSocket s(service.port());
  // A first answer on the connection proves the service holds it (not just the system's queue).
  ASSERT_TRUE(s.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(s.read_until("}").find("200 OK"), std::string::npos);
  ASSERT_TRUE(
      s.send("POST /api/auth/register HTTP/1.1\r\nHost: x\r\nContent-Type: "
             "application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
  service.signal(SIGTERM);
  // Once new connections are refused the service has begun stopping.
  bool refusing = false;
  for (int i = 0; i < 3000 && !refusing; ++i) {
    refusing = !RawSocket(service.port()).connected();
    if (!refusing) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(refusing);
  ASSERT_TRUE(s.send(body.substr(10))) << service_log(dir);
  const std::string answer = s.read_all();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"token\":\"pwa_"), std::string::npos);
  EXPECT_EQ(service.wait_exit(), 0);
}

TEST(ServiceProcess, KilledDuringRegistrationsLosesNoAccountItAnswered) {
  TempDir dir;
  const std::vector<std::string> args = {"--data", dir.path().string(),      "--set-file",
                                         FIXTURE,  "--attempts-per-address", "100000"};
  struct Answered {
    std::string email, token;
  };
  std::vector<Answered> answered;
  {
    ChildService service(args);
    ASSERT_GT(service.port(), 0);
    std::mutex m;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
      clients.emplace_back([&, t] {
        httplib::Client c("127.0.0.1", service.port());
        c.set_read_timeout(60, 0);
        for (int i = 0; !stop; ++i) {
          const std::string email =
              "p" + std::to_string(t) + "-" + std::to_string(i) + "@example.org";
          const auto res = c.Post("/api/auth/register",
                                  Json{{"email", email}, {"password", "correct horse"}}.dump(),
                                  "application/json");
          if (!res || res->status != 200) continue;
          std::lock_guard lock(m);
          answered.push_back({email, parse_json(res->body).value_or(Json())["token"]});
        }
      });
    }
    for (int i = 0; i < 6000; ++i) {
      {
        std::lock_guard lock(m);
        if (answered.size() >= 12) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    service.signal(SIGKILL);  // mid-burst: more registrations are on their way
    EXPECT_EQ(service.wait_exit(), 128 + SIGKILL);
    stop = true;
    for (auto& t : clients) t.join();
  }
  ASSERT_GE(answered.size(), 12u);
  ChildService again(args);
  ASSERT_GT(again.port(), 0);
  httplib::Client c("127.0.0.1", again.port());
  c.set_read_timeout(60, 0);
  for (const Answered& a : answered) {
    const auto me = c.Get("/api/me", httplib::Headers{{"Authorization", "Bearer " + a.token}});
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200) << a.email << "'s token";
    const auto login =
        c.Post("/api/auth/login", Json{{"email", a.email}, {"password", "correct horse"}}.dump(),
               "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200) << a.email;
  }
}

}  // namespace
}  // namespace pellwyn::server
