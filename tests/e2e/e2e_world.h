#pragma once
// The desktop the end-to-end runs play on: Xvfb with Composite, openbox, a compositor or none, a
// system tray, a private D-Bus session with a Secret Service, a temporary home in which a Wine
// prefix holds the game's Player.log, the simulated game and the real program. Every process is
// ended when the world goes, and by the kernel should the test process die first.
#include <QRect>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/x_probe.h"
#include "x_desktop.h"

namespace pellwyn::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class World {
 public:
  // The running desktop with its session bus and Secret Service, or nullptr with `why` saying
  // what is missing or failed. Without `compositor` the desktop is a plain X one, as many users
  // have it: translucent windows are not blended there, their transparent pixels show black.
  static std::unique_ptr<World> start(int width, int height, bool compositor, std::string* why);
  ~World();

  const std::string& display() const { return desktop_->display(); }
  XProbe& x() { return *probe_; }
  const fs::path& home() const { return home_; }
  // The program's data directory (config.json, auth.json, cache/).
  fs::path data_dir() const { return home_ / ".local" / "share" / "Pellwyn"; }
  // Where the game writes its log under Wine, which the program finds by itself.
  fs::path player_log() const;
  // The environment every program of the world runs with.
  std::map<std::string, std::string> env() const;

  // Stores the sign-in as the program left it at its last run: the token in the Secret
  // Service, the rest in auth.json. False when the Secret Service did not take it.
  bool store_sign_in(const std::string& token, const std::string& email);
  // Forgets the stored sign-in, as signing out does; the stored e-mail, empty when none.
  void clear_sign_in();
  std::string stored_email() const;

  // Starts the simulated game with its window at `geometry` and waits for its window.
  bool start_game(const QRect& geometry);
  // One command to the game; its answer line, or empty on a time-out.
  std::string game(const std::string& command);
  xcb_window_t game_window() const { return game_window_; }
  // The game window's client area in root coordinates.
  QRect game_rect() { return probe_->rect(game_window_); }

  // Starts the program with the world's environment, `extra` added over it (an empty value
  // removes a variable).
  Process* start_program(const std::string& binary, const std::vector<std::string>& args = {},
                         const std::map<std::string, std::string>& extra = {});
  // Stops the program, giving it `limit` to end by itself; its exit status.
  std::optional<int> stop_program(std::chrono::milliseconds limit);
  Process* program() { return program_.get(); }

  // Runs xdotool with these arguments and waits for it.
  bool xdotool(const std::vector<std::string>& args);

 private:
  World() = default;
  bool start_session_bus(std::string* why);

  std::unique_ptr<testing::XDesktop> desktop_;
  std::unique_ptr<XProbe> probe_;
  fs::path home_;
  std::string bus_;
  std::unique_ptr<Process> compositor_, tray_, bus_daemon_, keyring_, game_, program_;
  std::size_t game_read_ = 0;
  xcb_window_t game_window_ = 0;
};

// Polls `cond` every 20 ms until it holds or `limit` passes.
template <class F>
bool wait_until(F cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return cond();
}

}  // namespace pellwyn::e2e
