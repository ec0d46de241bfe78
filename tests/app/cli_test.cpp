/*
 * Checks how command-line arguments become options, output text and an exit status. The parsing
 * cases call parse_args, which hands its text and status back in a result, so both streams can be
 * compared as strings. The last case calls run, which prints for real, so it captures the standard
 * streams and looks at which files appear under a temporary data directory.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/config.h"
#include "core/logging.h"

namespace pellwyn::app {
namespace {

// Help output and usage errors both begin with this text. The parser also accepts --smoke-test,
// which is left out here and in the option list.
const std::string USAGE =
    "usage: pellwyn [-h] [--version] [--demo] [--skip-auth] [--diagnose] [--capture-test]\n";

struct ModeCase {
  std::vector<std::string> argv;
  Mode mode;
};

TEST(CommandLine, ModeFlagsTakePrecedenceInAFixedOrder) {
  // The mode follows a fixed ranking, not the position in argv: smoke test, then diagnose, then
  // capture test, then desktop. --demo and --skip-auth change no mode, and repeating a flag does
  // no harm.
  const ModeCase cases[] = {
      {{}, Mode::Desktop},
      {{"--demo", "--skip-auth"}, Mode::Desktop},
      {{"--diagnose", "--capture-test"}, Mode::Diagnose},
      {{"--capture-test", "--diagnose"}, Mode::Diagnose},
      {{"--diagnose", "--smoke-test"}, Mode::SmokeTest},
      {{"--capture-test"}, Mode::CaptureTest},
      {{"--diag"}, Mode::Diagnose},
      {{"--sm"}, Mode::SmokeTest},
      {{"--capture-test", "--capture-test"}, Mode::CaptureTest},
  };
  for (const auto& c : cases) {
    const auto result = parse_args(c.argv);
    EXPECT_FALSE(result.exit);
    EXPECT_EQ(result.options.mode(), c.mode) << ::testing::PrintToString(c.argv);
  }
  // Two letters are enough here: --de rules out --diagnose and --sk rules out --smoke-test, while
  // --d and --s alone would be ambiguous.
  const auto result = parse_args({"--de", "--sk"});
  EXPECT_TRUE(result.options.demo);
  EXPECT_TRUE(result.options.skip_auth);
}

TEST(CommandLine, HelpListsTheVisibleOptions) {
  for (const std::string flag : {"--help", "-h", "--he"}) {
    // The unknown argument comes before the help flag and still raises no error, because help ends
    // the run first.
    const auto result = parse_args({"--unknown", flag, "--demo"});
    EXPECT_TRUE(result.exit);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              USAGE +
                  "\n"
                  "Pellwyn\n"
                  "\n"
                  "options:\n"
                  "  -h, --help      show this help message and exit\n"
                  "  --version       show the version and exit\n"
                  "  --demo          Show a fake pack without Arena\n"
                  "  --skip-auth     Skip login (local testing)\n"
                  "  --diagnose      Print what the overlay can see, then exit\n"
                  "  --capture-test  Grab one frame of Arena and report what the card finder "
                  "sees\n");
  }
}

TEST(CommandLine, VersionPrintsTheVersionAndExits) {
  for (const std::string flag : {"--version", "--vers"}) {
    const auto result = parse_args({flag, "--demo"});
    EXPECT_TRUE(result.exit);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("pellwyn " + config::APP_VERSION)) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n"));
  }
}

TEST(CommandLine, UsageErrorsExitWithStatusTwo) {
  // Leftover arguments are gathered and reported together, joined by spaces. An ambiguous prefix
  // is an error even after --help, so it takes precedence over showing the help. Messages name the
  // full option: --diag=1 is reported as --diagnose. After "--", --demo is no longer read as an
  // option.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--frobnicate", "x"}, "unrecognized arguments: --frobnicate x"},
      {{"--demo", "-x"}, "unrecognized arguments: -x"},
      {{"--d"}, "ambiguous option: --d could match --demo, --diagnose"},
      {{"--help", "--s"}, "ambiguous option: --s could match --skip-auth, --smoke-test"},
      {{"--demo=yes"}, "argument --demo: ignored explicit argument 'yes'"},
      {{"--diag=1"}, "argument --diagnose: ignored explicit argument '1'"},
      {{"--", "--demo"}, "unrecognized arguments: -- --demo"},
  };
  for (const auto& [argv, message] : cases) {
    const auto result = parse_args(argv);
    EXPECT_TRUE(result.exit);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, USAGE + "pellwyn: error: " + message + "\n");
  }
}

TEST(CommandLine, DevelopmentSwitchesPassThroughOutsideAPackagedBuild) {
  // The two flags differ in each call, so swapped results would show up.
  EXPECT_EQ(dev_flags(true, false), std::make_pair(true, false));
  EXPECT_EQ(dev_flags(false, true), std::make_pair(false, true));
}

// A run keeps its log in the data directory (and echoes it on stderr in a development run), so
// the data directory is a temporary one.
TEST(CommandLine, TheFirstModeAskedForRunsAlone) {
  const auto data = std::filesystem::temp_directory_path() / "pellwyn-cli-test";
  // A diagnose.txt left by an interrupted run would break the check that the smoke test writes no
  // report.
  std::filesystem::remove_all(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const auto report = data / "Pellwyn" / "diagnose.txt";

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--smoke-test", "--diag"}), 0);
  const std::string smoke = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(smoke.starts_with("smoke ok: Pellwyn " + config::APP_VERSION + " on ")) << smoke;
  // The first newline is also the last character, so the output is exactly one line.
  EXPECT_EQ(smoke.find('\n'), smoke.size() - 1) << smoke;
  EXPECT_FALSE(std::filesystem::exists(report));

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--diagnose", "--capture-test"}), 0);
  const std::string diagnosis = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(diagnosis.starts_with("Pellwyn " + config::APP_VERSION + " on ")) << diagnosis;
  EXPECT_TRUE(diagnosis.ends_with("\n(written to " + report.string() + ")\n")) << diagnosis;
  EXPECT_TRUE(std::filesystem::exists(report));
  EXPECT_FALSE(std::filesystem::exists(data / "Pellwyn" / "diagnose-capture.txt"));
  EXPECT_TRUE(std::filesystem::exists(data / "Pellwyn" / "pellwyn.log"));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--bogus"}), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            USAGE + "pellwyn: error: unrecognized arguments: --bogus\n");
  // The log file lies inside the temporary directory, so it is released before that directory is
  // deleted.
  pellwyn::logging::uninstall_log_file();
  ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace pellwyn::app
