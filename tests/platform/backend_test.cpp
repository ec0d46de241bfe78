/*
 * Checks the platform layer as it behaves on Linux: folding of machine names, the single
 * process-wide backend, the generic backend's refusals, the memory reading and the window record's
 * text form. The generic backend is expected to answer each request with a harmless "no", an empty
 * result or a clear error, so that callers need no special case for an unsupported system. The
 * tests build their own GenericBackend, except where they ask backend() for the shared one.
 */
#include "platform/backend.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/generic/generic_backend.h"

namespace pellwyn::platform {
namespace {

struct ArchCase {
  const char* machine;
  const char* folded;
};

class ArchFolding : public ::testing::TestWithParam<ArchCase> {};

TEST_P(ArchFolding, FoldsMachineNames) {
  EXPECT_EQ(fold_arch(GetParam().machine), GetParam().folded);
}

// Aliases fold to one spelling whatever their case. Other names are only lowercased, as I686
// becomes i686, and an empty name becomes "unknown".
INSTANTIATE_TEST_SUITE_P(Machines, ArchFolding,
                         ::testing::Values(ArchCase{"AMD64", "x86_64"}, ArchCase{"amd64", "x86_64"},
                                           ArchCase{"x86_64", "x86_64"},
                                           ArchCase{"aarch64", "arm64"}, ArchCase{"ARM64", "arm64"},
                                           ArchCase{"", "unknown"}, ArchCase{"riscv64", "riscv64"},
                                           ArchCase{"I686", "i686"}));

TEST(Platform, LinuxNamesItselfAndKeepsOneBackendForTheProcess) {
  EXPECT_FALSE(IS_WIN);
  EXPECT_FALSE(IS_MAC);
  EXPECT_EQ(name(), "linux");
  // Folding a name that is already folded must change nothing, so this shows that arch() returns
  // the folded form.
  EXPECT_EQ(arch(), fold_arch(arch()));
  EXPECT_NE(dynamic_cast<GenericBackend*>(&backend()), nullptr);
  EXPECT_EQ(&backend(), &backend());
}

TEST(GenericBackend, NeverFindsOrCapturesTheGame) {
  GenericBackend generic;
  EXPECT_FALSE(generic.find_arena());
  EXPECT_FALSE(generic.foreground_is_ours());
  EXPECT_FALSE(generic.capture_window(ArenaWindow{1, 0, 0, 1920, 1080, true, "MTGA"}));
  EXPECT_FALSE(generic.offers_capture_region());
  EXPECT_FALSE(generic.last_capture_error());
  EXPECT_FALSE(generic.space_log());
  EXPECT_TRUE(generic.arena_app_candidates().empty());
  EXPECT_FALSE(generic.launch_app("/bin/true"));
  // Permission is the exception among these answers: it reports true although nothing can be
  // captured.
  EXPECT_TRUE(generic.ensure_capture_permission(nullptr));
}

TEST(GenericBackend, WindowOperationsReportNothingApplied) {
  GenericBackend generic;
  EXPECT_FALSE(generic.hide_from_capture(nullptr));
  EXPECT_FALSE(generic.show_in_capture(nullptr));
  EXPECT_FALSE(generic.ensure_on_active_space(nullptr));
  const InfoLines unsupported = {{"platform", "unsupported"}};
  EXPECT_EQ(generic.window_probe(nullptr), unsupported);
  EXPECT_EQ(generic.diagnostics(), unsupported);
}

TEST(GenericBackend, RefusesToInstallUpdatesWithAUserFacingMessage) {
  GenericBackend generic;
  EXPECT_FALSE(generic.can_install_updates());
  EXPECT_FALSE(backend().can_install_updates()) << "no Linux backend installs updates";
  try {
    generic.launch_installer("/tmp/Pellwyn-setup.exe");
    FAIL() << "launch_installer returned";
  } catch (const OsError& e) {
    EXPECT_STREQ(e.what(), "Updating is not supported on this platform.");
  }
}

TEST(GenericBackend, HotkeyListenerIsInertAndFinishedAtOnce) {
  GenericBackend generic;
  bool pressed = false;
  auto listener = generic.make_hotkey_listener({{1, {3, 'O'}}}, {}, [&](int) { pressed = true; });
  ASSERT_NE(listener, nullptr);
  listener->start();
  listener->set_arena_present(true);
  listener->stop();
  // A wait of 0 succeeds only if the listener has already finished, so no thread can still be
  // running to call the callback.
  EXPECT_TRUE(listener->wait(0));
  EXPECT_FALSE(pressed);
}

TEST(Platform, ResidentSizeFollowsMemoryTouched) {
  const auto before = rss_bytes();
  ASSERT_GT(before, 0u);
  // Filling the 64 MiB with ones writes to every page; memory that is only reserved would not
  // count as resident.
  std::vector<char> block(64 << 20, 1);
  const auto after = rss_bytes();
  // Asking for half the block's size leaves room for other memory the process gives back in
  // between.
  EXPECT_GT(after, before + (32u << 20)) << "block at " << static_cast<void*>(block.data());
}

TEST(ArenaWindowRecord, DerivesEdgesAndSizeKey) {
  const ArenaWindow w{7, 100, 50, 1920, 1080, false, "MTGA"};
  EXPECT_EQ(w.right(), 2020);
  EXPECT_EQ(w.bottom(), 1130);
  EXPECT_EQ(w.size_key(), "1920x1080");
  EXPECT_EQ(w, (ArenaWindow{7, 100, 50, 1920, 1080, false, "MTGA"}));
  EXPECT_NE(w, (ArenaWindow{7, 100, 50, 1920, 1080, true, "MTGA"}));
}

TEST(ArenaWindowRecord, PrintsEveryFieldInOrder) {
  const ArenaWindow w{1234, -8, 0, 1280, 720, true, "MTG Arena"};
  EXPECT_EQ(to_string(w),
            "ArenaWindow(hwnd=1234, left=-8, top=0, width=1280, height=720, focused=True, "
            "title='MTG Arena')");
  std::ostringstream out;
  out << ArenaWindow{};
  EXPECT_EQ(out.str(),
            "ArenaWindow(hwnd=0, left=0, top=0, width=0, height=0, focused=False, title='')");
}

TEST(ArenaWindowRecord, QuotesAwkwardTitlesUnambiguously) {
  // Returns everything after "title=", which is 6 characters long, so the record's closing
  // parenthesis ends each expected text.
  auto title_of = [](std::string title) {
    const std::string text = to_string(ArenaWindow{0, 0, 0, 1, 1, false, std::move(title)});
    return text.substr(text.find("title=") + 6);
  };
  // A title with only a single quote is wrapped in double quotes. With both kinds it is wrapped in
  // single quotes and the inner single quote is escaped; backslashes and newlines are escaped too.
  EXPECT_EQ(title_of("Player's Arena"), "\"Player's Arena\")");
  EXPECT_EQ(title_of("it's \"MTGA\""), "'it\\'s \"MTGA\"')");
  EXPECT_EQ(title_of("a\\b\nc"), "'a\\\\b\\nc')");
}

}  // namespace
}  // namespace pellwyn::platform
