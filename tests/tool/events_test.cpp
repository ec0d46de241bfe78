#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "run_tool.h"

namespace {

using pellwyn::tool_test::Outcome;

// Runs pellwyn-tool with `args` (already shell-quoted) and collects its stdout (or, with
// `errors`, its stderr) and exit status.
Outcome tool(const std::string& args, bool errors = false) {
  const std::string redirect = errors ? " 2>&1 >/dev/null" : " 2>/dev/null";
  return pellwyn::tool_test::run_shell(std::string("'") + PELLWYN_TOOL + "' " + args + redirect);
}

const std::string LOG = std::string("'") + PELLWYN_FIXTURES + "/logs/draft_session.log'";

TEST(ToolEvents, PrintsOneJsonEventPerLineWhateverTheChunkSize) {
  const Outcome whole = tool("events " + LOG);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 17);
  EXPECT_EQ(whole.out.rfind("{\"kind\":\"rank\",\"payload\":{\"season\":80,", 0), 0u);
  for (const char* chunk : {"1", "5", "4096"}) {
    const Outcome pieces = tool(std::string("events --chunk ") + chunk + " " + LOG);
    EXPECT_EQ(pieces.status, 0);
    EXPECT_EQ(pieces.out, whole.out) << chunk;
  }
}

TEST(ToolEvents, ReadsStandardInputAndNamesAfterTheEndOfOptions) {
  const Outcome whole = tool("events " + LOG);
  ASSERT_EQ(whole.status, 0);
  const Outcome piped = tool("events - < " + LOG);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, whole.out);
  EXPECT_EQ(tool("events --chunk 7 -- - < " + LOG).out, whole.out);
  // After "--" a name that looks like an option is a file name.
  EXPECT_EQ(tool("events -- --chunk", true).out, "pellwyn-tool events: '--chunk' does not exist\n");
}

// Memory does not grow with the input: an endless device is cut off at the cap with an error.
TEST(ToolEvents, EndlessInputStopsAtTheCap) {
  const Outcome zero = tool("events /dev/zero", true);
  EXPECT_EQ(zero.status, 2);
  EXPECT_NE(zero.out.find("past 1 GiB"), std::string::npos) << zero.out;
}

TEST(ToolEvents, BadArgumentsAndUnreadableFilesExitWithTwo) {
  EXPECT_EQ(tool("events /nonexistent/Player.log", true).out,
            "pellwyn-tool events: '/nonexistent/Player.log' does not exist\n");
  const std::string cases[] = {"events",
                               "events --chunk 0 " + LOG,
                               "events --chunk x " + LOG,
                               "events --chunk",
                               "events /nonexistent/Player.log",
                               "events '" + std::string(PELLWYN_FIXTURES) + "'",
                               "events --bogus " + LOG};
  for (const auto& args : cases) {
    EXPECT_EQ(tool(args).status, 2) << args;
  }
}

}  // namespace
