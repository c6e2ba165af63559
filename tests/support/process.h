// Runs a program under test as a child process with its output captured in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessOptions {
  std::vector<std::string> args;  // args[0] is the program path
  std::map<std::string, std::string> env_overrides;  // added to (or replacing in) our environment
  std::filesystem::path working_dir;                 // empty: ours
  std::filesystem::path output_dir;                  // where stdout and stderr files go
};

class Process {
 public:
  explicit Process(ProcessOptions options);
  ~Process();  // kills and reaps a child that still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit status, or 128 + signal number; absent when it did not end in time.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();

  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until stdout contains `text`; false on time-out.
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
};

// Path of the built fwtally executable.
std::filesystem::path FwtallyBinary();

// A free TCP port on 127.0.0.1 (bound with port 0, read back, released).
int FreePort();

}  // namespace testsupport
