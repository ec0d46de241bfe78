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

namespace {

using pellwyn::test::ArenaLogLines;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

class Game {
 public:
  Game(std::string log, int x, int y, int width, int height)
      : log_(std::move(log)), width_(width), height_(height) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) {
      std::cerr << "arena_sim: no X display\n";
      std::exit(2);
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    window_ = xcb_generate_id(c_);
    const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE |
                                                        XCB_EVENT_MASK_BUTTON_PRESS |
                                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, int16_t(x), int16_t(y),
                      uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // The game's window as Wine shows it: title "MTGA" both ways, class the executable's name.
    text(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "MTGA");
    text(atom(c_, "_NET_WM_NAME"), atom(c_, "UTF8_STRING"), "MTGA");
    const std::string klass = std::string("mtga.exe") + '\0' + "mtga.exe" + '\0';
    text(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, klass);
    // Asks the window manager to keep the position and size given here.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = uint32_t(x), hints[2] = uint32_t(y), hints[3] = uint32_t(width), hints[4] = uint32_t(height);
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
        activate();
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
      to_root(atom(c_, "WM_CHANGE_STATE"), 3 /* IconicState */);
    } else if (verb == "activate") {
      activate();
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
  void text(xcb_atom_t property, xcb_atom_t type, const std::string& value) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, property, type, 8,
                        uint32_t(value.size()), value.data());
  }

  void to_root(xcb_atom_t type, uint32_t d0, uint32_t d1 = 0) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window_;
    e.type = type;
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
  }

  void activate() {
    xcb_map_window(c_, window_);
    to_root(atom(c_, "_NET_ACTIVE_WINDOW"), 2 /* from a pager: always honoured */, XCB_CURRENT_TIME);
  }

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

  // In bands, so that no request outgrows what the server accepts.
  void draw() {
    const QImage rgb = picture_.convertToFormat(QImage::Format_RGB888);
    const int band = 32, w = rgb.width(), h = rgb.height();
    std::vector<uint8_t> pixels;
    for (int top = 0; top < h; top += band) {
      const int rows = std::min(band, h - top);
      pixels.assign(std::size_t(rows) * std::size_t(w) * 4, 0);
      for (int y = 0; y < rows; ++y) {
        const uint8_t* src = rgb.constScanLine(top + y);
        uint8_t* dst = pixels.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
          dst[4 * x + 0] = src[3 * x + 2];
          dst[4 * x + 1] = src[3 * x + 1];
          dst[4 * x + 2] = src[3 * x + 0];
        }
      }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(w), uint16_t(rows), 0,
                    int16_t(top), 0, 24, uint32_t(pixels.size()), pixels.data());
    }
  }

  // Waits until the server has carried out every request sent so far.
  void sync() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  std::string log_;
  int width_, height_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0, window_ = 0;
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
