// The Windows test program: GoogleTest's main, and the log tail's notes, which the Qt build
// writes to the program's log and this build prints.
#include <gtest/gtest.h>

#include <cstdio>

#include "arena/log_tail.h"

namespace pellwyn::arena {

namespace {

class PrintedNotes : public LogTailNotes {
 public:
  void info(const std::string&, const std::string& message) override { print("info", message); }
  void warn(const std::string&, const std::string& message) override { print("warn", message); }

 private:
  static void print(const char* level, const std::string& message) {
    std::fprintf(stderr, "log tail %s: %s\n", level, message.c_str());
  }
};

}  // namespace

std::unique_ptr<LogTailNotes> make_log_tail_notes() { return std::make_unique<PrintedNotes>(); }

}  // namespace pellwyn::arena

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
