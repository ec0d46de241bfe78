// The real program against the real service on the loopback: no sign-in stored, the player signs
// in through the login window's password form, follows a pack and sees the engine's grades on the
// cards; then, signed out, signs in again through the service's page in a browser. Checked from
// outside, as in the run against the fake service; the tests run in order, as one session.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "app/arena_log_lines.h"
#include "e2e/e2e_screen.h"

namespace pellwyn::e2e {
namespace {

using test::card_name;

const QRect GAME(60, 80, 1280, 720);
const std::vector<int> PACK = {112, 103, 118, 101, 109, 115, 106, 120,
                               104, 111, 117, 102, 108, 114, 105};
const std::string EMAIL = "player@example.com";
const std::string PASSWORD = "correct horse battery";
// The login window, found by its fixed size.
constexpr int LOGIN_WIDTH = 420, LOGIN_HEIGHT = 640;

// Ratings spread wide enough that the engine's grades differ from card to card, with games
// enough that none is shrunk to the set's mean.
Json ratings_of(int id) {
  return {{"name", card_name(id)},
          {"ever_drawn_win_rate", 0.47 + 0.011 * ((id * 7) % 15)},
          {"ever_drawn_game_count", 20000},
          {"avg_taken", 2.0 + (id % 11)}};
}

// pellwyn-service on a free loopback port, its data in a folder of its own, advising on the
// set this run's game drafts.
class Service {
 public:
  Service(const fs::path& folder, const Json& set_rows, std::string* why) {
    fs::create_directories(folder / "data");
    const fs::path set_file = folder / "tst.json";
    std::ofstream(set_file) << Json{{"set_code", "TST"}, {"cards", set_rows}}.dump();
    process_ = std::make_unique<Process>(
        std::vector<std::string>{PELLWYN_SERVICE_BIN, "--listen", "127.0.0.1:0", "--data",
                                 (folder / "data").string(), "--quiet", "--offline", "--set-file",
                                 "TST=" + set_file.string()},
        std::map<std::string, std::string>{}, Pipes{.out = true});
    const std::string said = "listening on ";
    const auto at = process_->wait_out(said, 60s);
    const auto end = at ? process_->wait_out("\n", 10s, *at) : std::nullopt;
    if (!end) {
      *why = "pellwyn-service did not start: " + process_->err();
      return;
    }
    const std::string line = process_->out().substr(*at, *end - *at);
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }

  bool running() const { return port_ > 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // One JSON call; the status and the decoded body (null when there is none).
  std::pair<int, Json> call(const std::string& path, const Json& body,
                            const std::string& token = {}) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const auto res = client.Post(path, headers, body.dump(), "application/json");
    if (!res) return {0, Json()};
    return {res->status, Json::parse(res->body, nullptr, false)};
  }

 private:
  std::unique_ptr<Process> process_;
  int port_ = 0;
};

World* world = nullptr;
Service* service = nullptr;
std::string skip_reason;
std::string token;  // the account's own token, for asking the service directly

#define REQUIRE_WORLD() \
  if (!world || !service) GTEST_SKIP() << "no desktop for the end-to-end run: " << skip_reason

fs::path artifact(const std::string& name) {
  const fs::path dir = PELLWYN_ARTIFACTS;
  fs::create_directories(dir);
  return dir / name;
}

void save_screen(const std::string& name) {
  world->x().screenshot().save(QString::fromStdString(artifact(name).string()));
}

std::map<std::string, std::string> program_env(const std::map<std::string, std::string>& more) {
  std::map<std::string, std::string> env = {{"PELLWYN_API_BASE", service->url()}};
  env.insert(more.begin(), more.end());
  return env;
}

std::optional<XWindow> login_window() {
  for (const XWindow& w : world->x().shown_windows(world->program()->pid()))
    if (w.rect.width() == LOGIN_WIDTH && w.rect.height() == LOGIN_HEIGHT) return w;
  return std::nullopt;
}

// Brings the login window to the front with the keyboard's focus, as a click on it would.
bool focus_login_window() {
  std::optional<XWindow> w;
  if (!wait_until([&] { return (w = login_window()).has_value(); }, 90s)) return false;
  const std::string id = std::to_string(w->id);
  return world->xdotool({"windowactivate", "--sync", id}) &&
         world->xdotool({"windowfocus", "--sync", id});
}

bool signed_in_and_shown() { return shown(*world).panel.has_value() && !login_window(); }

// What the program said, for a failure message.
std::string program_log() { return world->program() ? world->program()->err() : std::string(); }

// ---- the session, in order -----------------------------------------------------------------

TEST(EndToEndService, APlayerSignsInThroughTheLoginWindowsPasswordForm) {
  REQUIRE_WORLD();
  const auto [status, body] =
      service->call("/api/auth/register", Json{{"email", EMAIL}, {"password", PASSWORD}});
  ASSERT_EQ(status, 200) << body.dump();
  token = body.value("token", "");
  ASSERT_FALSE(token.empty());
  ASSERT_TRUE(world->start_game(GAME));
  ASSERT_TRUE(world->start_program(PELLWYN_BINARY, {}, program_env({}))->started());
  ASSERT_TRUE(focus_login_window())
      << "no login window: " << describe_windows(*world) << program_log();
  save_screen("e2e_service_login.png");
  // The e-mail field has the focus first; Return moves on to the password, and submits there.
  ASSERT_TRUE(world->xdotool({"type", "--delay", "40", EMAIL}));
  ASSERT_TRUE(world->xdotool({"key", "Return"}));
  ASSERT_TRUE(world->xdotool({"type", "--delay", "40", PASSWORD}));
  ASSERT_TRUE(world->xdotool({"key", "Return"}));
  ASSERT_TRUE(wait_until(signed_in_and_shown, 90s))
      << "not signed in: " << describe_windows(*world) << program_log();
  EXPECT_EQ(world->stored_email(), EMAIL);
}

TEST(EndToEndService, TheStampsShowTheGradesTheEngineGivesThePack) {
  REQUIRE_WORLD();
  ASSERT_TRUE(world->program() && world->program()->running());
  ASSERT_EQ(world->game("join PremierDraft_TST_20260101"), "ok");
  ASSERT_EQ(world->game(pack_command(1, 1, PACK)), "ok");

  // The same question, asked of the service directly: the first pick of the first pack.
  Json names = Json::array();
  for (int id : PACK) names.push_back(card_name(id));
  const Json request = {{"draftId", "d-1"},
                        {"packNumber", 1},
                        {"pickNumber", 1},
                        {"format", "PremierDraft"},
                        {"setCode", "TST"},
                        {"pack", names},
                        {"pool", Json::array()},
                        {"seen", Json::array({{{"pack", 1}, {"pick", 1}, {"names", names}}})},
                        {"picks", 1}};
  const auto [status, answer] = service->call("/api/draft/analyze", request, token);
  ASSERT_EQ(status, 200) << answer.dump();
  std::map<int, std::string> grades;
  for (const auto& p : answer.value("picks", Json::array()))
    grades[id_of(p.value("name", ""))] = p.value("grade", "?");
  ASSERT_EQ(grades.size(), PACK.size()) << answer.dump();
  std::set<std::string> kinds;
  for (const auto& [id, grade] : grades) kinds.insert(grade);
  // A check of colours means something only when the grades differ.
  ASSERT_GE(kinds.size(), 3u) << answer.dump();
  EXPECT_FALSE(kinds.count("?")) << answer.dump();

  const StampCheck check = wait_for_stamps(
      *world, PACK, [&](int id) { return grades.count(id) ? grades.at(id) : "?"; }, 90s);
  save_screen("e2e_service_stamps.png");
  EXPECT_TRUE(check.missing.empty())
      << "cards without the engine's grade on their stamp: "
      << ::testing::PrintToString(check.missing) << "; " << answer.dump();
  EXPECT_GE(check.stamped.size(), 10u);
  expect_listed(*world, PACK);
}

TEST(EndToEndService, SignedOutThePlayerSignsInAgainThroughTheServicesPageInABrowser) {
  REQUIRE_WORLD();
  const fs::path chromium = "/usr/bin/chromium", driver = "/usr/bin/chromedriver";
  std::vector<std::string> missing;
  for (const auto& p : {chromium, driver})
    if (!fs::exists(p)) missing.push_back(p.string());
  Process selenium({"/usr/bin/python3", "-c", "import selenium"}, {});
  if (selenium.stop(0, 60s) != 0) missing.push_back("python3-selenium");
  if (!missing.empty())
    GTEST_SKIP() << "no browser to sign in with: missing " << ::testing::PrintToString(missing)
                 << " (scripts/deps installs chromium, chromium-driver and python3-selenium)";

  ASSERT_TRUE(world->program());
  ASSERT_EQ(world->stop_program(60s), 0) << program_log();
  world->clear_sign_in();
  ASSERT_EQ(world->stored_email(), "");

  // The desktop opens web addresses through xdg-open: here, the script that plays the browser.
  const fs::path bin = world->home() / "bin";
  fs::create_directories(bin);
  const fs::path browser_log = world->home() / "browser.log";
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nexec /usr/bin/python3 " << PELLWYN_BROWSER_SCRIPT << " \"$@\" >>"
           << browser_log << " 2>&1\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  world->start_program(PELLWYN_BINARY, {},
                       program_env({{"PATH", bin.string() + ":" + (path ? path : "/usr/bin")},
                                    {"PELLWYN_E2E_EMAIL", EMAIL},
                                    {"PELLWYN_E2E_PASSWORD", PASSWORD},
                                    {"PELLWYN_E2E_SHOTS", artifact("").string()}}));
  ASSERT_TRUE(focus_login_window())
      << "no login window: " << describe_windows(*world) << program_log();
  // "Sign in with Google" follows the form and its button in the keyboard's order.
  ASSERT_TRUE(world->xdotool({"key", "Tab", "Tab", "Tab", "space"}));
  const auto read = [&] {
    std::ifstream in(browser_log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(wait_until(signed_in_and_shown, 180s))
      << "not signed in through the browser: " << describe_windows(*world)
      << "\nbrowser: " << read() << "\nprogram: " << program_log();
  EXPECT_EQ(world->stored_email(), EMAIL);
  // The program may be signed in before the browser has shown the listener's answer.
  EXPECT_TRUE(wait_until([&] { return read().find("signed in") != std::string::npos; }, 60s))
      << read();
  save_screen("e2e_service_browser_signed_in.png");
}

}  // namespace
}  // namespace pellwyn::e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // The credential store runs on Qt's threads and reaches the world's session bus.
  auto app = std::make_unique<QCoreApplication>(argc, argv);
  using namespace pellwyn::e2e;
  auto started = World::start(1920, 1080, true, &skip_reason);
  std::unique_ptr<pellwyn::test::FakeServices> images;
  std::unique_ptr<Service> real;
  if (started) {
    images = std::make_unique<pellwyn::test::FakeServices>();
    const pellwyn::Json rows = write_card_data(*started, *images, GAME.size(), {PACK}, ratings_of,
                                               pellwyn::Json{{"click_through", true}});
    real = std::make_unique<Service>(started->home() / "service", rows, &skip_reason);
    if (real->running()) {
      world = started.get();
      service = real.get();
    }
  }
  const int result = RUN_ALL_TESTS();
  if (world && world->program()) {
    world->stop_program(30s);
    std::ofstream(artifact("e2e_service_pellwyn.log")) << world->program()->err();
  }
  world = nullptr;
  service = nullptr;
  // The credential store's bus connection ends the process when its bus goes away while the
  // thread that holds it still runs: that thread stops with the application, before the bus.
  app.reset();
  real.reset();
  started.reset();
  images.reset();
  return result;
}
