// The real program, started as a user starts it: the first window comes up, and a terminate
// signal shuts it down through the ordinary road with status 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/child_process.h"

namespace pellwyn::test {
namespace {

namespace fs = std::filesystem;

TEST(Program, StartsToItsFirstWindowAndStopsCleanlyOnASignal) {
  struct Case {
    std::vector<std::string> args;
    const char* first_window;
  };
  for (const Case& c : {Case{{}, "window up: pellwyn::ui::LoginWindow"},
                        Case{{"--skip-auth"}, "window up: pellwyn::ui::SidePanel"}}) {
    SCOPED_TRACE(c.first_window);
    char pattern[] = "/tmp/pellwyn-program-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    ChildProcess child(PELLWYN_BINARY, c.args,
                       {{"HOME", home.string()},
                        {"XDG_DATA_HOME", (home / "data").string()},
                        {"XDG_CONFIG_HOME", (home / "config").string()},
                        {"QT_QPA_PLATFORM", "offscreen"},
                        {"PELLWYN_API_BASE", "http://127.0.0.1:9"}});
    ASSERT_TRUE(child.wait_for_text(c.first_window, std::chrono::seconds(30)))
        << child.error_output();
    EXPECT_EQ(child.stop(SIGTERM, std::chrono::seconds(30)), 0) << child.error_output();
    EXPECT_NE(child.error_output().find("Pellwyn stopped with status 0"), std::string::npos)
        << child.error_output();
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace pellwyn::test
