#include "platform/windows/hotkey_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace pellwyn;
using windows::HotkeyThread;

namespace {

constexpr int CLICKTHROUGH = 1, VISIBLE = 2, SETTINGS = 3;

const windows::HotkeyKeys ALWAYS = {{CLICKTHROUGH, {MOD_CONTROL | MOD_ALT, 'O'}},
                                    {VISIBLE, {MOD_CONTROL | MOD_ALT, 'H'}}};
const windows::HotkeyKeys ARENA = {{SETTINGS, {MOD_ALT, 'S'}}};

bool wait_for(const std::function<bool()>& done, int ms = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void send_keys(std::initializer_list<std::pair<WORD, bool>> keys) {
  std::vector<INPUT> inputs;
  for (const auto& [vk, down] : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A press of Control + Alt + letter; `repeats` more key-downs while the letter is held.
void press_control_alt(WORD letter, int repeats = 0) {
  send_keys({{VK_CONTROL, true}, {VK_MENU, true}, {letter, true}});
  for (int i = 0; i < repeats; ++i) send_keys({{letter, true}});
  send_keys({{letter, false}, {VK_MENU, false}, {VK_CONTROL, false}});
}

void press_alt(WORD letter) {
  send_keys({{VK_MENU, true}, {letter, true}, {letter, false}, {VK_MENU, false}});
}

// Counts presses per id, from the listener thread.
struct Presses {
  std::mutex mutex;
  std::map<int, int> count;
  std::function<void(int)> handler() {
    return [this](int id) {
      std::lock_guard lock(mutex);
      ++count[id];
    };
  }
  int of(int id) {
    std::lock_guard lock(mutex);
    return count[id];
  }
};

class HotkeyThreadTest : public ::testing::Test {
 protected:
  void start() {
    hotkeys.start();
    ASSERT_TRUE(wait_for([&] { return hotkeys.listening(); }));
  }
  // Presses Control + Alt + H and waits for it: every earlier press has been handled then.
  void settle() {
    const int before = presses.of(VISIBLE);
    press_control_alt('H');
    ASSERT_TRUE(wait_for([&] { return presses.of(VISIBLE) == before + 1; }));
    ASSERT_TRUE(wait_for([&] { return hotkeys.keys_held() == 0; }));
  }
  Presses presses;
  HotkeyThread hotkeys{ALWAYS, ARENA, presses.handler()};
};

bool has(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// A held key repeats on the system; each press counts once.
TEST_F(HotkeyThreadTest, OnePressOneSignal) {
  start();
  press_control_alt('O', 3);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(presses.of(CLICKTHROUGH), 1);
  press_control_alt('O');
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(presses.of(CLICKTHROUGH), 2);
}

// Presence reported before the thread listens is dropped; the next report registers the
// game-only keys, and the game going away drops them again.
TEST_F(HotkeyThreadTest, GameOnlyKeysFollowTheGame) {
  hotkeys.set_arena_present(true);
  start();
  EXPECT_EQ(hotkeys.registered(), (std::vector<int>{CLICKTHROUGH, VISIBLE}));
  hotkeys.set_arena_present(true);
  ASSERT_TRUE(wait_for([&] { return has(hotkeys.registered(), SETTINGS); }));
  press_alt('S');
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(presses.of(SETTINGS), 1);

  hotkeys.set_arena_present(false);
  ASSERT_TRUE(wait_for([&] { return !has(hotkeys.registered(), SETTINGS); }));
  press_alt('S');
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(presses.of(SETTINGS), 1);
}

// A combination another program holds stays unbound; the others still work.
TEST_F(HotkeyThreadTest, TakenCombinationIsLeftOut) {
  ASSERT_TRUE(RegisterHotKey(nullptr, 99, MOD_CONTROL | MOD_ALT, 'O'));
  start();
  EXPECT_EQ(hotkeys.unavailable(), std::vector<int>{CLICKTHROUGH});
  EXPECT_EQ(hotkeys.registered(), std::vector<int>{VISIBLE});
  ASSERT_NO_FATAL_FAILURE(settle());
  UnregisterHotKey(nullptr, 99);
}

// Stopping ends the thread at once and gives every combination back to the system, also when
// the stop comes before the thread has started listening.
TEST(HotkeyThread, StopEndsTheThreadAndFreesTheKeys) {
  for (bool wait_first : {true, false}) {
    HotkeyThread hotkeys(ALWAYS, ARENA, [](int) {});
    hotkeys.start();
    if (wait_first) {
      ASSERT_TRUE(wait_for([&] { return hotkeys.listening(); }));
      hotkeys.set_arena_present(true);
      ASSERT_TRUE(wait_for([&] { return hotkeys.registered().size() == 3; }));
    }
    hotkeys.stop();
    EXPECT_TRUE(hotkeys.wait(1000)) << wait_first;
    EXPECT_TRUE(hotkeys.registered().empty());
    for (const auto& [id, key] : ALWAYS) {
      EXPECT_TRUE(RegisterHotKey(nullptr, 100 + id, UINT(key.modifiers), UINT(key.key))) << id;
      UnregisterHotKey(nullptr, 100 + id);
    }
  }
  HotkeyThread never_started(ALWAYS, ARENA, [](int) {});
  EXPECT_TRUE(never_started.wait(0));
}
