// arena_sim: a stand-in for the game in end-to-end runs. One X window with the game's class and
// title showing draft screens from the test frame generator, the game's log entries appended to
// a Player.log, and a record of the clicks that reach the window. The test drives it through
// standard input, one command a line, and each command is answered with one line on standard
// output once the X server has carried it out:
//
//   join EVENT              the event join (EVENT as "PremierDraft_TST_20260101")
//   pack P p ID...          shows these cards and writes the pack entry
//   pick P p ID             writes the pick entry
//   empty                   shows the screen without cards
//   move X Y | resize W H   moves or resizes the window
//   minimise | activate     asks the window manager to iconify or to raise and focus it
//   clicks                  "ok N x,y ..." with every button press so far, in window pixels
//   window                  "ok ID" with the X window id
//   quit
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/arena_log_lines.h"
#include "app/vision_scene.h"
#include "platform/x_game_client.h"

namespace {

using pellwyn::test::ArenaLogLines;
using namespace pellwyn::testing;

class Game {
 public:
  Game(std::string log, int x, int y, int width, int height)
      : log_(std::move(log)), width_(width), height_(height) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) {
      std::cerr << "arena_sim: no X display\n";
      std::exit(2);
    }
    // The game's window as Wine shows it: title "MTGA" both ways, class the executable's name.
    window_ = create_game_window(c_, x, y, width, height, {});
    // Asks the window manager to keep the position and size given here.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = uint32_t(x), hints[2] = uint32_t(y), hints[3] = uint32_t(width),
    hints[4] = uint32_t(height);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    show_empty();
    xcb_map_window(c_, window_);
    sync();
  }

  int fd() const { return xcb_get_file_descriptor(c_); }

  void render() {
    draw();
    xcb_flush(c_);
  }

  // Handles what the server sent; false once the connection is gone.
  bool events() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      const uint8_t kind = e->response_type & 0x7f;
      if (kind == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(e)->count == 0) draw();
      if (kind == XCB_MAP_NOTIFY && !activated_) {
        activated_ = true;  // a game takes the focus when it starts
        activate_window(c_, window_);
      }
      if (kind == XCB_BUTTON_PRESS) {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        clicks_.push_back(std::to_string(b->event_x) + "," + std::to_string(b->event_y));
      }
      std::free(e);
    }
    return !xcb_connection_has_error(c_);
  }

  // One command; the answer line, or empty to quit.
  std::string command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "join") {
      std::string event;
      in >> event;
      append(ArenaLogLines::join_lines(event));
    } else if (verb == "pack") {
      int pack = 0, pick = 0;
      in >> pack >> pick;
      ids_.clear();
      for (int id; in >> id;) ids_.push_back(id);
      picture_ = pellwyn::test::pack_frame(ids_, width_, height_).image;
      draw();
      append(ArenaLogLines::pack_line(pack, pick, ids_));
    } else if (verb == "pick") {
      int pack = 0, pick = 0, id = 0;
      in >> pack >> pick >> id;
      append(ArenaLogLines::pick_line(pack, pick, id));
    } else if (verb == "empty") {
      show_empty();
    } else if (verb == "move") {
      int x = 0, y = 0;
      in >> x >> y;
      const uint32_t v[] = {uint32_t(x), uint32_t(y)};
      xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
    } else if (verb == "resize") {
      in >> width_ >> height_;
      const uint32_t v[] = {uint32_t(width_), uint32_t(height_)};
      xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
      if (ids_.empty())
        show_empty();
      else
        picture_ = pellwyn::test::pack_frame(ids_, width_, height_).image;
      draw();
    } else if (verb == "minimise") {
      minimise_window(c_, window_);
    } else if (verb == "activate") {
      activate_window(c_, window_);
    } else if (verb == "clicks") {
      sync();
      events();
      std::string out = "ok " + std::to_string(clicks_.size());
      for (const auto& c : clicks_) out += " " + c;
      return out;
    } else if (verb == "window") {
      return "ok " + std::to_string(window_);
    } else if (verb == "quit") {
      return {};
    } else {
      return "error unknown command: " + verb;
    }
    sync();
    return "ok";
  }

 private:
  void show_empty() {
    picture_ = pellwyn::test::empty_screen(width_, height_);
    ids_.clear();
    draw();
  }

  // The game's log is opened, appended to and closed for each entry.
  void append(const std::string& text) {
    std::ofstream out(log_, std::ios::app | std::ios::binary);
    out << text;
  }

  void draw() { put_picture(c_, window_, gc_, picture_); }

  // Waits until the server has carried out every request sent so far.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  std::string log_;
  int width_, height_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  QImage picture_;
  std::vector<int> ids_;
  std::vector<std::string> clicks_;
  bool activated_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string log;
  int x = 40, y = 60, w = 1280, h = 720;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--log") log = value;
    if (key == "--geometry") std::sscanf(value.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y);
  }
  if (log.empty()) {
    std::cerr << "usage: arena_sim --log PLAYER_LOG [--geometry WxH+X+Y]\n";
    return 2;
  }
  Game game(log, x, y, w, h);
  std::string pending;
  // Like the game, it renders its screen over and over (four times a second is enough here).
  auto next_frame = std::chrono::steady_clock::now();
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {game.fd(), POLLIN, 0}};
    if (::poll(fds, 2, 50) < 0) continue;
    if (!game.events()) return 1;
    if (std::chrono::steady_clock::now() >= next_frame) {
      game.render();
      next_frame = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return 0;  // the test is gone
    pending.append(buffer, std::size_t(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::string answer = game.command(line);
      if (answer.empty()) return 0;
      std::cout << answer << std::endl;
    }
  }
}
