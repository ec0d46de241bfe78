/*
 * Runs the tests on a private headless desktop, with a Qt application connected to it. When the
 * desktop fails to start, the tests still run, with desktop left null and the cause in
 * skip_reason. The helpers use the shared session's connection.
 */
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/x11/x11_session.h"
#include "x11_test_env.h"

namespace pellwyn::platform::x11 {

testing::XDesktop* desktop = nullptr;
std::string skip_reason;

void fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
  xcb_connection_t* c = session()->c();
  xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, session()->root(), int16_t(x), int16_t(y),
                      0);
  xcb_flush(c);
}

// Gives 0 when no key carries the keysym. The list of codes belongs to the caller, so it is freed
// here.
xcb_keycode_t keycode(std::uint32_t keysym) {
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(session()->c());
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
  const xcb_keycode_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_key_symbols_free(symbols);
  return code;
}

}  // namespace pellwyn::platform::x11

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no desktop.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  using pellwyn::platform::x11::skip_reason;
  auto started = pellwyn::testing::XDesktop::start(1280, 1024, &skip_reason);
  std::unique_ptr<QApplication> app;
  if (started) {
    setenv("DISPLAY", started->display().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    app = std::make_unique<QApplication>(argc, argv);
    pellwyn::platform::x11::desktop = started.get();
  }
  const int result = RUN_ALL_TESTS();
  // The application is a client of the X server, so it goes before started ends that server on
  // return.
  app.reset();
  return result;
}
