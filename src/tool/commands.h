#pragma once
// pellwyn-tool's subcommands. Each takes its arguments (after the subcommand's name) and returns
// the exit status: 0 on success, 2 for bad arguments or unreadable input.
#include <string>
#include <vector>

namespace pellwyn::tool {

using Args = std::vector<std::string>;

int cmd_events(const Args& args);
int cmd_phash(const Args& args);
int cmd_grade(const Args& args);
int cmd_detect(const Args& args);
int cmd_identify(const Args& args);
int cmd_fuzz(const Args& args);

}  // namespace pellwyn::tool
