#include "app/cli.h"

#include <gtest/gtest.h>

namespace pellwyn::app {
namespace {

const std::string USAGE = "usage: pellwyn [-h] [--demo] [--skip-auth] [--diagnose] [--capture-test]\n";

struct ModeCase {
  std::vector<std::string> argv;
  Mode mode;
};

TEST(CommandLine, ModeFlagsTakePrecedenceInAFixedOrder) {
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
  const auto result = parse_args({"--de", "--sk"});
  EXPECT_TRUE(result.options.demo);
  EXPECT_TRUE(result.options.skip_auth);
}

TEST(CommandLine, HelpListsTheVisibleOptions) {
  for (const std::string flag : {"--help", "-h", "--he"}) {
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
                  "  --demo          Show a fake pack without Arena\n"
                  "  --skip-auth     Skip login (local testing)\n"
                  "  --diagnose      Print what the overlay can see, then exit\n"
                  "  --capture-test  Grab one frame of Arena and report what the card finder "
                  "sees\n");
  }
}

TEST(CommandLine, UsageErrorsExitWithStatusTwo) {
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
  EXPECT_EQ(dev_flags(true, false), std::make_pair(true, false));
  EXPECT_EQ(dev_flags(false, true), std::make_pair(false, true));
}

TEST(CommandLine, ModesNotYetBuiltSayNoAndFail) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--diagnose", "--capture-test"}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "pellwyn: --diagnose is not built yet\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "pellwyn: the desktop app is not built yet\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--bogus"}), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            USAGE + "pellwyn: error: unrecognized arguments: --bogus\n");
}

}  // namespace
}  // namespace pellwyn::app
