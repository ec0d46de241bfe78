/*
 * Checks how configured letters become hotkey bindings, and how a press reported by a backend
 * listener becomes a Qt signal. The table cases call arena_bindings directly and compare whole
 * tables, so a dropped binding shows as a missing entry. The GlobalHotkeys tests use a fake
 * backend whose listener exposes what it was given and the press callback, so a test can play the
 * system by calling press with an id. The thread test needs the shared application object, because
 * queued signals arrive only when events are processed.
 */
#include "platform/hotkeys.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <thread>

#include "support/fake_backend.h"

namespace pellwyn {
namespace {

// One row: letters without a value stands for no configuration at all, while a map may name only
// some actions and the rest keep their defaults.
struct BindingCase {
  const char* label;
  std::optional<HotkeyLetters> letters;
  HotkeyTable expected;
};

class ArenaBindings : public ::testing::TestWithParam<BindingCase> {};

TEST_P(ArenaBindings, ChoosesLettersAndFallsBackOnClashes) {
  EXPECT_EQ(arena_bindings(GetParam().letters), GetParam().expected);
}

// Keys are compared as upper-case characters, so a configured "d" is expected as 'D'.
constexpr HotkeyBinding alt(char key) { return {MOD_ALT, key}; }

// Rows rely on actions claiming letters in turn. With settings "d" and draft data "d", settings
// gets D; draft data finds both its choice and its default D taken, so it is left out of the
// table. With only draft data "s", S already belongs to settings, but the default D is still free
// and is used. Swapping D and S works because a default is not reserved for its owner.
INSTANTIATE_TEST_SUITE_P(
    Letters, ArenaBindings,
    ::testing::Values(
        BindingCase{"defaults",
                    std::nullopt,
                    {{OPEN_SETTINGS, alt('S')}, {DRAFT_DATA, alt('D')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"clash_with_taken_default",
                    HotkeyLetters{{OPEN_SETTINGS, "d"}, {DRAFT_DATA, "d"}, {SCREENSHOT, "p"}},
                    {{OPEN_SETTINGS, alt('D')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"digit_and_empty_fall_back",
                    HotkeyLetters{{OPEN_SETTINGS, "1"}, {DRAFT_DATA, ""}},
                    {{OPEN_SETTINGS, alt('S')}, {DRAFT_DATA, alt('D')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"first_letter_of_longer_text",
                    HotkeyLetters{{OPEN_SETTINGS, " xyz"}},
                    {{OPEN_SETTINGS, alt('X')}, {DRAFT_DATA, alt('D')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"clash_takes_free_default",
                    HotkeyLetters{{DRAFT_DATA, "s"}},
                    {{OPEN_SETTINGS, alt('S')}, {DRAFT_DATA, alt('D')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"swapped_letters",
                    HotkeyLetters{{OPEN_SETTINGS, "D"}, {DRAFT_DATA, "S"}},
                    {{OPEN_SETTINGS, alt('D')}, {DRAFT_DATA, alt('S')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"session_letters_allowed_with_alt_alone",
                    HotkeyLetters{{OPEN_SETTINGS, "o"}, {DRAFT_DATA, "h"}},
                    {{OPEN_SETTINGS, alt('O')}, {DRAFT_DATA, alt('H')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"non_ascii_falls_back",
                    HotkeyLetters{{SCREENSHOT, "\xc3\xa9"}},
                    {{OPEN_SETTINGS, alt('S')}, {DRAFT_DATA, alt('D')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"unknown_ids_ignored",
                    HotkeyLetters{{TOGGLE_VISIBLE, "q"}, {9, "z"}},
                    {{OPEN_SETTINGS, alt('S')}, {DRAFT_DATA, alt('D')}, {SCREENSHOT, alt('P')}}},
        BindingCase{"own_and_default_taken",
                    HotkeyLetters{{OPEN_SETTINGS, "P"}, {SCREENSHOT, "p"}},
                    {{OPEN_SETTINGS, alt('P')}, {DRAFT_DATA, alt('D')}}}),
    [](const auto& info) { return std::string(info.param.label); });

// The codes are the upper-case letters: 79 is 'O' and 72 is 'H'.
TEST(Hotkeys, SessionBindingsAreControlAltOAndH) {
  HotkeyTable table = always_bindings();
  const HotkeyTable expected = {{TOGGLE_CLICKTHROUGH, {MOD_CONTROL | MOD_ALT, 79}},
                                {TOGGLE_VISIBLE, {MOD_CONTROL | MOD_ALT, 72}}};
  EXPECT_EQ(table, expected);
  table.clear();
  EXPECT_EQ(always_bindings(), expected) << "each call gives a fresh copy";
  EXPECT_EQ(MODIFIER_LABEL, "Alt");
}

// Qt keeps a reference to argc and uses argv for as long as the application lives, so all of them
// are static. The object is built on the first call and reused afterwards, since a process may
// have only one.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

TEST(GlobalHotkeys, DrivesTheBackendListenerWithBothSets) {
  testing::FakeBackend fake;
  GlobalHotkeys keys(fake, HotkeyLetters{{OPEN_SETTINGS, "k"}});
  // The constructor alone must create the listener; the assertion stops the test before the
  // pointer is used.
  ASSERT_NE(fake.listener, nullptr);
  EXPECT_EQ(fake.listener->always, always_bindings());
  EXPECT_EQ(fake.listener->arena, arena_bindings(HotkeyLetters{{OPEN_SETTINGS, "k"}}));
  keys.start();
  EXPECT_TRUE(fake.listener->started);
  keys.set_arena_present(true);
  EXPECT_TRUE(fake.listener->present);
  keys.stop();
  EXPECT_FALSE(fake.listener->started);
  EXPECT_TRUE(keys.wait(1000));
}

TEST(GlobalHotkeys, DeliversPressesFromListenerThreadOnOwnThread) {
  app();
  testing::FakeBackend fake;
  GlobalHotkeys keys(fake, std::nullopt);
  std::vector<std::pair<std::string, QThread*>> seen;
  // The inner lambda copies the name, because the parameter is gone when record returns, but
  // refers to the shared list. Connected without a receiver object, it runs on whichever thread
  // emits the signal, which is what the recorded thread shows.
  auto record = [&](const char* what) {
    return [&seen, what] { seen.emplace_back(what, QThread::currentThread()); };
  };
  QObject::connect(&keys, &GlobalHotkeys::toggle_clickthrough, record("clickthrough"));
  QObject::connect(&keys, &GlobalHotkeys::toggle_visible, record("visible"));
  QObject::connect(&keys, &GlobalHotkeys::open_settings, record("settings"));
  QObject::connect(&keys, &GlobalHotkeys::draft_data, record("draft_data"));
  QObject::connect(&keys, &GlobalHotkeys::screenshot, record("screenshot"));

  // Id 9 belongs to no action and must produce no signal, so six presses leave five entries, in
  // the order pressed.
  std::thread listener([press = fake.listener->press] {
    for (int id : {5, 1, 9, 2, 3, 4}) press(id);
  });
  // Joining first means every press has been made before the list is read, and no other thread can
  // still touch it.
  listener.join();
  EXPECT_TRUE(seen.empty()) << "signals must wait for the owner's event loop";
  QCoreApplication::processEvents();

  const std::vector<std::string> order = {"screenshot", "clickthrough", "visible", "settings",
                                          "draft_data"};
  ASSERT_EQ(seen.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(seen[i].first, order[i]);
    EXPECT_EQ(seen[i].second, keys.thread());
  }
}

// No events are processed here, so a count of 1 proves that the signal was emitted inside the
// press call.
TEST(GlobalHotkeys, PressOnOwnThreadArrivesAtOnce) {
  testing::FakeBackend fake;
  GlobalHotkeys keys(fake, std::nullopt);
  QSignalSpy spy(&keys, &GlobalHotkeys::toggle_visible);
  fake.listener->press(TOGGLE_VISIBLE);
  EXPECT_EQ(spy.count(), 1);
}

// Built without a backend, the object has no listener, yet every call must still be accepted and
// wait must succeed without any delay.
TEST(GlobalHotkeys, GenericObjectIsInert) {
  GlobalHotkeys keys;
  keys.start();
  keys.set_arena_present(true);
  keys.stop();
  EXPECT_TRUE(keys.wait(0));
}

}  // namespace
}  // namespace pellwyn
