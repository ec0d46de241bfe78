#pragma once
// The world the shell runs in during a test: a temporary data directory with config.json, a
// real Player.log the test appends to, a loopback server playing Scryfall and 17lands, and one
// playing the product's service.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/arena_log_lines.h"
#include "app/overlay_app.h"
#include "core/config.h"
#include "core/json.h"
#include "core/logging.h"
#include "data/scryfall.h"
#include "services/fake_service.h"
#include "support/closed_port.h"
#include "support/fake_services.h"
#include "support/temp_data_dir.h"

// Runs the event loop until `cond` holds; fails the test when it does not within 15 s.
#define WAIT_UNTIL(cond)                                                       \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, 15000)) \
      << "waited for " #cond

namespace pellwyn::test {

namespace fs = std::filesystem;

// The game's log lines for a scripted draft come from ArenaLogLines.
class ShellFixture : public ::testing::Test, protected ArenaLogLines {
 protected:
  void SetUp() override {
    data::set_scryfall_spacing(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    dir_ = data_dir_.path();
    unsetenv("PELLWYN_API_BASE");
    config::ensure_dirs();
    logging::install_log_file(logging::log_path(), std::getenv("PELLWYN_TEST_ECHO_LOG") != nullptr);
    log_ = dir_ / "Player.log";
    std::ofstream(log_) << "Initialize engine version: 2022.3.42f1\n";

    Json rows = Json::array(), ratings = Json::array();
    for (int id = 101; id <= 130; ++id) {
      rows.push_back(tst_card_row(id));
      ratings.push_back({{"name", card_name(id)}, {"ever_drawn_win_rate", 0.50 + 0.002 * id}});
    }
    cards.search_pages["tst"] = {rows};
    cards.ratings["TST|PremierDraft|primary"] = {200, ratings.dump()};

    service.server.Post("/api/draft/analyze", [this](const auto& req, auto& res) {
      std::function<void(const httplib::Request&, httplib::Response&)> answer;
      {
        std::lock_guard lock(handler_mutex_);
        answer = analyze_handler_;
      }
      if (answer) return answer(req, res);
      grade_first(req, res);
    });
    service.server.Post("/api/draft/deck", [this](const auto& req, auto& res) {
      if (overridden("/api/draft/deck", req, res)) return;
      res.set_content(R"({"colors": ["G"], "spells": [{"name": "Card 101", "count": 2}],
                          "lands": {"G": 17}, "reasoning": "Stompy."})",
                      "application/json");
    });
    service.server.Get("/api/me", [this](const auto& req, auto& res) {
      if (overridden("/api/me", req, res)) return;
      if (req.get_header_value("Authorization") != "Bearer good-token") {
        res.status = 401;
        return;
      }
      res.set_content(R"({"email": "player@example.com"})", "application/json");
    });
    service.server.Post("/api/telemetry", [this](const auto& req, auto& res) {
      if (overridden("/api/telemetry", req, res)) return;
      res.set_content("{}", "application/json");
    });
    service.server.Get("/api/app/version", [](const auto&, auto& res) { res.status = 204; });
    service.start();
    write_config(service.url());
  }

  // The service's usual answer: the pack's first card graded A and taken, the rest C.
  static void grade_first(const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    Json picks = Json::array();
    for (const auto& name : body.value("pack", Json::array()))
      picks.push_back({{"name", name}, {"grade", picks.empty() ? "A" : "C"}, {"reason", "fine"}});
    const std::string best = picks.empty() ? "" : picks[0]["name"].get<std::string>();
    res.set_content(Json{{"picks", picks}, {"best", best}, {"summary", "Green is open."}}.dump(),
                    "application/json");
  }

  // Replaces the service's pack analysis (before the overlay starts asking).
  void on_analyze(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    std::lock_guard lock(handler_mutex_);
    analyze_handler_ = std::move(handler);
  }

  // Replaces the service's answer at "/api/draft/deck", "/api/me" or "/api/telemetry".
  void on(const std::string& path,
          std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    std::lock_guard lock(handler_mutex_);
    overrides_[path] = std::move(handler);
  }

  bool overridden(const std::string& path, const httplib::Request& req, httplib::Response& res) {
    std::function<void(const httplib::Request&, httplib::Response&)> answer;
    {
      std::lock_guard lock(handler_mutex_);
      if (auto it = overrides_.find(path); it != overrides_.end()) answer = it->second;
    }
    if (!answer) return false;
    answer(req, res);
    return true;
  }

  void TearDown() override { logging::uninstall_log_file(); }

  void write_config(const std::string& api_base) {
    Json cfg = config::load_config();
    cfg["log_path"] = log_.string();
    cfg["api_base_url"] = api_base;
    config::save_config(cfg);
  }

  app::OverlayOptions overlay_options() {
    app::OverlayOptions o;
    o.catalog_sources = {cards.base(), "", cards.base()};
    o.log_poll_interval_s = 0.02;
    o.telemetry.queue_path = dir_ / "telemetry_queue.json";
    return o;
  }

  // Lets the event loop lay out what just changed, before a picture is taken.
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Appends text to the game's log, as the game does.
  void append(const std::string& text) {
    std::ofstream out(log_, std::ios::app | std::ios::binary);
    out << text;
  }

  // The requests to `path` whose handling has finished, in the order they arrived.
  std::vector<SeenRequest> requests_to(const std::string& path) {
    std::vector<SeenRequest> out;
    for (auto& r : service.requests())
      if (r.path == path && r.whole) out.push_back(r);
    return out;
  }

  std::mutex handler_mutex_;
  std::function<void(const httplib::Request&, httplib::Response&)> analyze_handler_;
  std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>>
      overrides_;
  TempDataDir data_dir_;
  fs::path dir_;
  fs::path log_;
  FakeServices cards;
  FakeService service;
};

}  // namespace pellwyn::test
