// Global hotkeys as passive key grabs on a real X server, keys sent through XTest.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QTest>
#include <cstdlib>
#include <map>

#include "platform/x11/hotkey_grabs.h"
#include "platform/x11/x11_session.h"
#include "x11_test_env.h"

namespace pellwyn::platform::x11 {
namespace {

constexpr std::uint32_t CONTROL_L = 0xffe3, ALT_L = 0xffe9, NUM_LOCK = 0xff7f, CAPS_LOCK = 0xffe5;
constexpr int ALT = 1, CONTROL = 2;

void tap(std::uint32_t keysym) {
  fake(XCB_KEY_PRESS, keycode(keysym));
  fake(XCB_KEY_RELEASE, keycode(keysym));
}

// Holds the modifiers while `letter` goes down and up.
void chord(std::initializer_list<std::uint32_t> modifiers, char letter) {
  for (auto m : modifiers) fake(XCB_KEY_PRESS, keycode(m));
  const std::uint32_t sym = std::uint32_t(letter - 'A' + 'a');
  fake(XCB_KEY_PRESS, keycode(sym));
  fake(XCB_KEY_RELEASE, keycode(sym));
  for (auto m : modifiers) fake(XCB_KEY_RELEASE, keycode(m));
}

// A grab of another program (its own connection) on Alt + letter, in every lock variant.
class OtherProgram {
 public:
  OtherProgram() : c_(xcb_connect(desktop->display().c_str(), nullptr)) {}
  ~OtherProgram() { xcb_disconnect(c_); }
  // True when the server gave it the combination.
  bool grab(std::uint16_t modifiers, char letter) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    bool all = true;
    for (int lock : {0, int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK)}) {
      xcb_generic_error_t* e =
          xcb_request_check(c_, xcb_grab_key_checked(c_, 0, root, std::uint16_t(modifiers | lock),
                                                     keycode(std::uint32_t(letter - 'A' + 'a')),
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      all = all && !e;
      std::free(e);
    }
    return all;
  }

 private:
  xcb_connection_t* c_;
};

struct LockCase {
  const char* name;
  std::uint32_t lock;  // 0: none
};

class X11HotkeyPress : public ::testing::TestWithParam<LockCase> {};

TEST_P(X11HotkeyPress, OneSignalPerPressWhateverTheLockKeys) {
  REQUIRE_DESKTOP();
  std::map<int, int> pressed;
  HotkeyGrabs grabs(*session(), {{1, {CONTROL | ALT, 'O'}}, {2, {CONTROL | ALT, 'H'}}}, {},
                    [&](int id) { ++pressed[id]; });
  grabs.start();
  if (GetParam().lock) tap(GetParam().lock);
  // The press of the second binding marks the end of everything sent before it.
  chord({CONTROL_L, ALT_L}, 'O');
  chord({CONTROL_L, ALT_L}, 'H');
  const bool arrived = QTest::qWaitFor([&] { return pressed[2] == 1; }, 30000);
  if (GetParam().lock) tap(GetParam().lock);
  grabs.stop();
  ASSERT_TRUE(arrived) << "no hotkey arrived";
  EXPECT_EQ(pressed[1], 1);
}

INSTANTIATE_TEST_SUITE_P(Locks, X11HotkeyPress,
                         ::testing::Values(LockCase{"NoLock", 0}, LockCase{"NumLock", NUM_LOCK},
                                           LockCase{"CapsLock", CAPS_LOCK}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(X11Hotkeys, AutoRepeatOfAHeldKeyIsFolded) {
  REQUIRE_DESKTOP();
  int pressed = 0;
  HotkeyGrabs grabs(*session(), {{1, {CONTROL | ALT, 'O'}}}, {}, [&](int) { ++pressed; });
  grabs.start();
  // The server repeats a held key in one of two ways: further presses without a release, or
  // release/press pairs that share one time stamp. Events as the server sends them to us:
  struct Key {
    std::uint8_t type;
    std::uint16_t state;
    xcb_timestamp_t time;
  };
  const std::uint16_t chord_state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
  const Key keys[] = {
      {XCB_KEY_PRESS, chord_state, 100},                     // counts
      {XCB_KEY_PRESS, chord_state, 130},                     // repeat
      {XCB_KEY_RELEASE, chord_state, 160},                   //
      {XCB_KEY_PRESS, chord_state, 160},                     // repeat (same stamp)
      {XCB_KEY_RELEASE, chord_state, 190},                   // let go
      {XCB_KEY_PRESS, chord_state | XCB_MOD_MASK_2, 500},    // counts, Num Lock on
      {XCB_KEY_RELEASE, chord_state | XCB_MOD_MASK_2, 530},  //
      {XCB_KEY_PRESS, XCB_MOD_MASK_CONTROL, 900},            // another combination
  };
  for (const Key& k : keys) {
    xcb_key_press_event_t event{};
    event.response_type = k.type;
    event.detail = keycode('o');
    event.time = k.time;
    event.root = event.event = session()->root();
    event.state = k.state;
    grabs.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
  }
  grabs.stop();
  EXPECT_EQ(pressed, 2);
}

TEST(X11Hotkeys, HeldCombinationIsUnavailableAndOursAreGivenBack) {
  REQUIRE_DESKTOP();
  OtherProgram holder;
  ASSERT_TRUE(holder.grab(XCB_MOD_MASK_1, 'S'));
  std::map<int, int> pressed;
  HotkeyGrabs grabs(*session(), {{1, {CONTROL | ALT, 'O'}}}, {{3, {ALT, 'S'}}, {4, {ALT, 'D'}}},
                    [&](int id) { ++pressed[id]; });
  grabs.start();
  grabs.set_arena_present(true);
  EXPECT_EQ(grabs.unavailable(), std::vector<int>{3});
  chord({ALT_L}, 'D');
  EXPECT_TRUE(QTest::qWaitFor([&] { return pressed[4] == 1; }, 30000));

  // The game going away gives its keys back; stopping gives back the rest.
  grabs.set_arena_present(false);
  EXPECT_TRUE(OtherProgram().grab(XCB_MOD_MASK_1, 'D'));
  EXPECT_FALSE(OtherProgram().grab(XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL, 'O'));
  grabs.stop();
  EXPECT_TRUE(OtherProgram().grab(XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL, 'O'));
}

}  // namespace
}  // namespace pellwyn::platform::x11
