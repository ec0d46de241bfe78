#pragma once
// Starting the commands the backend runs (open, ditto, mdfind). Plain POSIX.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pellwyn::platform::macos {

// Runs the command and waits for it; true when it exited with status 0.
bool run(const std::vector<std::string>& argv);
// Runs the command and returns what it printed, or nullopt when it could not start, failed, or
// ran longer than `timeout` (it is then killed).
std::optional<std::string> run_output(const std::vector<std::string>& argv,
                                      std::chrono::seconds timeout);
// Starts the command in a session of its own and does not wait; false when it could not start.
bool start_detached(const std::vector<std::string>& argv);

}  // namespace pellwyn::platform::macos
