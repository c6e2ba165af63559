// A started tool: spawned without a shell, its output on a pipe, always reaped.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/parser/unique_fd.h"
#include "pkg/errors/error.h"

namespace parser {

class ChildProcess {
 public:
  // Starts `args[0]`, found through PATH, with stdin and stderr on /dev/null and stdout on a
  // pipe whose read end is output(). The child gets an empty signal mask, default signal
  // dispositions, a process group of its own and no descriptor of ours beyond 0 to 2.
  // Errors: "pipe2: ..." when the pipe cannot be made (see PipeFailed), else the start failure.
  static std::expected<ChildProcess, errors::Error> Start(const std::vector<std::string>& args);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child that was not waited for.
  ~ChildProcess();

  UniqueFd& output() { return output_; }

  // Kills the child and everything it started. Safe until Wait has returned.
  void Kill() const;

  // Reaps the child. Absent when it exited with status 0, else how it ended: "exit status 1",
  // "signal: killed", "signal: segmentation fault (core dumped)".
  std::optional<errors::Error> Wait();

 private:
  ChildProcess(pid_t pid, UniqueFd output) : pid_(pid), output_(std::move(output)) {}

  pid_t pid_ = -1;
  UniqueFd output_;
};

// Whether a Start error came from making the pipe rather than from starting the program.
bool PipeFailed(const errors::Error& error);

}  // namespace parser
