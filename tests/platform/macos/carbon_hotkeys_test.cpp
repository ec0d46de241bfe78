/*
 * Exercises the hot key layer against an in-memory registry in place of the real Carbon calls. A
 * test passes the fake to CarbonHotkeys with two tables, one registered from the start and one
 * held only while the game is present, plus a callback that records ids. It then calls start,
 * set_arena_present and on_event, and compares the object's own set of registered ids with what
 * the fake still holds, so bookkeeping that drifts from the real registrations shows up. The fake
 * is declared before the object that uses it, so it is destroyed after it.
 */
#include "platform/macos/carbon_hotkeys.h"

#include <gtest/gtest.h>

namespace pellwyn::platform::macos {
namespace {

// Carbon's registrations: which combinations are held by someone else, and what is registered.
struct FakeCarbon : CarbonCalls {
  bool handler_ok = true;
  bool handler_installed = false;
  std::vector<CarbonKey> taken_by_others;
  // Keyed by the reference handed out at registration. An entry stays until that reference is
  // unregistered, so the size is the number of registrations not yet given back.
  std::map<std::uintptr_t, std::pair<int, CarbonKey>> live;
  std::uintptr_t next = 100;

  bool install_handler() override { return handler_installed = handler_ok; }
  void remove_handler() override { handler_installed = false; }
  std::optional<std::uintptr_t> register_hotkey(const CarbonKey& key, int id) override {
    // Only keys held by others are refused. The same combination registered twice gets two
    // entries, which is what lets the tests notice a double registration.
    for (const auto& k : taken_by_others)
      if (k == key) return std::nullopt;
    live[next] = {id, key};
    return next++;
  }
  void unregister_hotkey(std::uintptr_t reference) override { live.erase(reference); }
};

// Ids 1-2: Control + Alt + O/H; 3-5: Alt + S/D/P; as the binding table gives them.
const CarbonHotkeys::Table ALWAYS{{1, {3, 'O'}}, {2, {3, 'H'}}};
const CarbonHotkeys::Table ARENA{{3, {1, 'S'}}, {4, {1, 'D'}}, {5, {1, 'P'}}};

TEST(MacHotkeys, LettersAndModifiersTranslateToCarbon) {
  struct Case {
    int modifiers, key;
    std::optional<CarbonKey> carbon;
  };
  // Modifier 3 is 1 and 2 together, so it yields 2048 | 4096 = 6144. Key codes don't follow the
  // alphabet (A is 0, B is 11), and digits and lower-case letters have no translation.
  const Case cases[] = {
      {3, 'O', CarbonKey{31, 2048 | 4096}},
      {3, 'H', CarbonKey{4, 6144}},
      {1, 'A', CarbonKey{0, 2048}},
      {1, 'S', CarbonKey{1, 2048}},
      {1, 'D', CarbonKey{2, 2048}},
      {1, 'P', CarbonKey{35, 2048}},
      {4, 'Z', CarbonKey{6, 512}},
      {1, 'B', CarbonKey{11, 2048}},
      {1, '1', std::nullopt},
      {1, 'a', std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(carbon_key(c.modifiers, c.key), c.carbon) << char(c.key);
  EXPECT_EQ(HOTKEY_SIGNATURE, 0x50656C77u);
  EXPECT_EQ(EVENT_CLASS_KEYBOARD, 0x6B657962u);
  EXPECT_EQ(TYPE_EVENT_HOTKEY_ID, 0x686B6964u);
}

TEST(MacHotkeys, GameOnlyKeysFollowThePresenceOfTheGame) {
  FakeCarbon carbon;
  std::vector<int> pressed;
  CarbonHotkeys keys(carbon, ALWAYS, ARENA, [&](int id) { pressed.push_back(id); });
  keys.set_arena_present(true);  // before start: remembered
  keys.start();
  EXPECT_EQ(keys.registered(), (std::set<int>{1, 2, 3, 4, 5}));
  keys.set_arena_present(false);
  EXPECT_EQ(keys.registered(), (std::set<int>{1, 2}));
  EXPECT_EQ(carbon.live.size(), 2u);
  // The repeated call must change nothing: registering the game-only table again would leave 2 + 3
  // + 3 = 8 live entries instead of 5.
  keys.set_arena_present(true);
  keys.set_arena_present(true);
  EXPECT_EQ(carbon.live.size(), 5u);
  keys.stop();
  EXPECT_TRUE(carbon.live.empty());
  EXPECT_FALSE(carbon.handler_installed);
}

TEST(MacHotkeys, RefusedCombinationsAndHandlersLeaveTheRestWorking) {
  FakeCarbon carbon;
  carbon.taken_by_others = {CarbonKey{2, 2048}};  // Option + D held by another program
  CarbonHotkeys keys(carbon, ALWAYS, ARENA, [](int) {});
  keys.start();
  // Id 4 is refused, yet id 5 after it is still registered, so one refusal doesn't end the pass
  // over the table.
  keys.set_arena_present(true);
  EXPECT_EQ(keys.registered(), (std::set<int>{1, 2, 3, 5}));

  FakeCarbon no_handler;
  no_handler.handler_ok = false;
  std::vector<int> pressed;
  CarbonHotkeys silent(no_handler, ALWAYS, ARENA, [&](int id) { pressed.push_back(id); });
  silent.start();
  EXPECT_FALSE(silent.started());
  EXPECT_TRUE(no_handler.live.empty());
  // A well-formed press of an id from the table: it is dropped because the failed start registered
  // nothing.
  silent.on_event(EVENT_HOTKEY_PRESSED, HOTKEY_SIGNATURE, 1u);
  EXPECT_TRUE(pressed.empty());
}

TEST(MacHotkeys, EventsAreFoldedUntilTheKeyIsReleased) {
  FakeCarbon carbon;
  std::vector<int> pressed;
  CarbonHotkeys keys(carbon, ALWAYS, ARENA, [&](int id) { pressed.push_back(id); });
  keys.start();
  const std::uint32_t P = EVENT_HOTKEY_PRESSED, R = EVENT_HOTKEY_RELEASED;
  keys.on_event(P, HOTKEY_SIGNATURE, 1u);
  keys.on_event(P, HOTKEY_SIGNATURE, 1u);  // held: the system repeats it
  keys.on_event(P, HOTKEY_SIGNATURE, 2u);
  keys.on_event(R, HOTKEY_SIGNATURE, 1u);
  keys.on_event(P, HOTKEY_SIGNATURE, 1u);
  keys.on_event(P, four_char_code("Othr"), 2u);      // another program's hot key
  keys.on_event(P, HOTKEY_SIGNATURE, std::nullopt);  // unreadable event
  keys.on_event(P, HOTKEY_SIGNATURE, 3u);            // game-only key, game absent: not registered
  keys.on_event(P, HOTKEY_SIGNATURE, 9u);
  // Presses are folded per id: 2 gets through while 1 is held, and 1 counts again after its
  // release.
  EXPECT_EQ(pressed, (std::vector<int>{1, 2, 1}));

  // A key unregistered while held sends no release; it counts again once registered anew.
  keys.set_arena_present(true);
  keys.on_event(P, HOTKEY_SIGNATURE, 3u);
  keys.set_arena_present(false);
  keys.set_arena_present(true);
  keys.on_event(P, HOTKEY_SIGNATURE, 3u);
  EXPECT_EQ(pressed, (std::vector<int>{1, 2, 1, 3, 3}));
}

}  // namespace
}  // namespace pellwyn::platform::macos
