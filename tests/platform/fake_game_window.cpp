#include "fake_game_window.h"

#include <cstdlib>

#include "x_game_client.h"

namespace pellwyn::testing {

FakeGameWindow::FakeGameWindow(const std::string& display, FakeGameOptions options)
    : options_(std::move(options)), display_(display) {
  c_ = xcb_connect(display.c_str(), nullptr);
  // A picture no flat-frame test would mistake for blank, and whose every pixel says where it is.
  picture_ = QImage(options_.width, options_.height, QImage::Format_RGB888);
  for (int y = 0; y < options_.height; ++y)
    for (int x = 0; x < options_.width; ++x)
      picture_.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x * 7 + y * 3) & 0xff));

  window_ = create_game_window(c_, 40, 60, options_.width, options_.height,
                               {options_.net_wm_name, options_.wm_name, options_.wm_class});
  gc_ = xcb_generate_id(c_);
  xcb_create_gc(c_, gc_, window_, 0, nullptr);
  xcb_map_window(c_, window_);
  xcb_flush(c_);
  events_ = std::thread([this] { run(); });
}

FakeGameWindow::~FakeGameWindow() {
  // A message to ourselves ends the event thread.
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window_;
  e.type = XCB_ATOM_NONE;
  xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  xcb_flush(c_);
  events_.join();
  const xcb_window_t gone = window_;
  const std::string display = display_;
  xcb_disconnect(c_);
  // The server destroys the window with its connection; the window manager forgets it a moment
  // later. The next test must not meet it in the manager's list, so wait until it is out.
  wait_until_unmanaged(display, gone);
}

void FakeGameWindow::minimise() { minimise_window(c_, window_); }

void FakeGameWindow::activate() { activate_window(c_, window_); }

void FakeGameWindow::draw() {
  put_picture(c_, window_, gc_, picture_);
  xcb_flush(c_);
}

void FakeGameWindow::run() {
  while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
    const std::uint8_t kind = event->response_type & 0x7f;
    const bool quit = kind == XCB_CLIENT_MESSAGE &&
                      reinterpret_cast<xcb_client_message_event_t*>(event)->type == XCB_ATOM_NONE;
    if (kind == XCB_EXPOSE) draw();
    if (kind == XCB_MAP_NOTIFY && options_.activate_when_mapped && !activated_) {
      activated_ = true;
      activate();
    }
    if (kind == XCB_BUTTON_PRESS) ++clicks_;
    std::free(event);
    if (quit) break;
  }
}

}  // namespace pellwyn::testing
