#include "fake_game_window.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace pellwyn::testing {

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
              const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(text.size()),
                      text.data());
}

void send_to_root(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type,
                  std::uint32_t d0, std::uint32_t d1) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = w;
  e.type = type;
  e.data.data32[0] = d0;
  e.data.data32[1] = d1;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

}  // namespace

FakeGameWindow::FakeGameWindow(const std::string& display, FakeGameOptions options)
    : options_(std::move(options)) {
  c_ = xcb_connect(display.c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  root_ = screen->root;
  // A picture no flat-frame test would mistake for blank, and whose every pixel says where it is.
  picture_ = QImage(options_.width, options_.height, QImage::Format_RGB888);
  for (int y = 0; y < options_.height; ++y)
    for (int x = 0; x < options_.width; ++x)
      picture_.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x * 7 + y * 3) & 0xff));

  window_ = xcb_generate_id(c_);
  const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE |
                                                      XCB_EVENT_MASK_BUTTON_PRESS |
                                                      XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 40, 60, uint16_t(options_.width),
                    uint16_t(options_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  if (!options_.wm_name.empty())
    set_text(c_, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, options_.wm_name);
  if (!options_.net_wm_name.empty())
    set_text(c_, window_, atom(c_, "_NET_WM_NAME"), atom(c_, "UTF8_STRING"), options_.net_wm_name);
  const std::string klass = options_.wm_class + '\0' + options_.wm_class + '\0';
  set_text(c_, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, klass);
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
  xcb_disconnect(c_);
}

void FakeGameWindow::minimise() {
  send_to_root(c_, root_, window_, atom(c_, "WM_CHANGE_STATE"), 3 /* IconicState */, 0);
}

void FakeGameWindow::activate() {
  xcb_map_window(c_, window_);
  send_to_root(c_, root_, window_, atom(c_, "_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME);
}

void FakeGameWindow::draw() {
  // In bands, so that no request outgrows what the server accepts.
  const int band = 32;
  std::vector<std::uint8_t> pixels;
  for (int top = 0; top < options_.height; top += band) {
    const int rows = std::min(band, options_.height - top);
    pixels.assign(std::size_t(rows) * std::size_t(options_.width) * 4, 0);
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* src = picture_.constScanLine(top + y);
      std::uint8_t* dst = pixels.data() + std::size_t(y) * std::size_t(options_.width) * 4;
      for (int x = 0; x < options_.width; ++x) {
        dst[4 * x + 0] = src[3 * x + 2];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + 0];
      }
    }
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(options_.width),
                  uint16_t(rows), 0, int16_t(top), 0, 24, uint32_t(pixels.size()),
                  pixels.data());
  }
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
