#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Output {
  std::string out;
  int status = -1;
};

// Runs pellwyn-tool with `args` (already shell-quoted) and collects its stdout and exit status.
Output tool(const std::string& args) {
  Output result;
  FILE* pipe = ::popen((std::string("'") + PELLWYN_TOOL + "' " + args + " 2>/dev/null").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const std::string LOG = std::string("'") + PELLWYN_FIXTURES + "/logs/draft_session.log'";

TEST(ToolEvents, PrintsOneJsonEventPerLineWhateverTheChunkSize) {
  const Output whole = tool("events " + LOG);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 17);
  EXPECT_EQ(whole.out.rfind("{\"kind\":\"rank\",\"payload\":{\"season\":80,", 0), 0u);
  for (const char* chunk : {"1", "5", "4096"}) {
    const Output pieces = tool(std::string("events --chunk ") + chunk + " " + LOG);
    EXPECT_EQ(pieces.status, 0);
    EXPECT_EQ(pieces.out, whole.out) << chunk;
  }
}

TEST(ToolEvents, BadArgumentsAndUnreadableFilesExitWithTwo) {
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
