// The signal task: turns the first SIGINT or SIGTERM into a call of the exit routine.
#pragma once

#include <functional>
#include <string>

namespace utils {

// Waits for SIGINT or SIGTERM, logs "service received signal: <description>", calls `exit_routine`
// once. Further SIGINT and SIGTERM are swallowed for the rest of the process, so that a second
// Ctrl-C cannot cut the graceful stop short. Never returns: run it on a thread of its own, which
// is what StartSignalTask does. The handlers are installed before StartSignalTask returns.
void StartSignalTask(std::function<void()> exit_routine);

// "interrupt" for SIGINT, "terminated" for SIGTERM, "signal N" otherwise.
std::string SignalDescription(int signal);

}  // namespace utils
