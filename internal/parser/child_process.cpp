/*
 * Starts an external tool with posix_spawnp and owns it until reaped. Start makes a close-on-exec
 * pipe, wires the child's stdout to its write end and the other standard streams to /dev/null,
 * resets the child's signal state, puts it in its own process group and returns a ChildProcess
 * holding the pid and the read end. Callers read output() and then call Wait, which sets pid_ to
 * -1; otherwise the destructor resets the output, kills the group and reaps.
 */
#include "internal/parser/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "pkg/errors/system_error.h"

extern char** environ;

namespace parser {
namespace {

// Signal descriptions as the service words them in "signal: <name>".
std::string signalName(int signal) {
  // Indexed by signal number; entry 0 is never used, and numbers outside 1 to 31 give "signal N",
  // for example "signal 40".
  static constexpr std::string_view kNames[] = {
      "",
      "hangup",
      "interrupt",
      "quit",
      "illegal instruction",
      "trace/breakpoint trap",
      "aborted",
      "bus error",
      "floating point exception",
      "killed",
      "user defined signal 1",
      "segmentation fault",
      "user defined signal 2",
      "broken pipe",
      "alarm clock",
      "terminated",
      "stack fault",
      "child exited",
      "continued",
      "stopped (signal)",
      "stopped",
      "stopped (tty input)",
      "stopped (tty output)",
      "urgent I/O condition",
      "CPU time limit exceeded",
      "file size limit exceeded",
      "virtual timer expired",
      "profiling timer expired",
      "window changed",
      "I/O possible",
      "power failure",
      "bad system call",
  };
  if (signal > 0 && static_cast<std::size_t>(signal) < std::size(kNames)) {
    return std::string(kNames[signal]);
  }
  return "signal " + std::to_string(signal);
}

// Destroys the spawn actions and attributes on every return path of Start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

bool PipeFailed(const errors::Error& error) {
  return error.Message().starts_with("pipe2: ");
}

std::expected<ChildProcess, errors::Error> ChildProcess::Start(
    const std::vector<std::string>& args) {
  int ends[2];
  // Close-on-exec keeps both ends out of any child; the adddup2 below gives the tool a copy
  // without that flag as its stdout.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errors::SyscallError("pipe2", errno));
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  // A larger pipe means fewer wake-ups while a big dump streams through; the default is fine
  // when the system refuses.
  ::fcntl(write_end.get(), F_SETPIPE_SZ, 1 << 20);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Our descriptors are close-on-exec already; this also covers any a library opened without.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  sigset_t none;
  sigemptyset(&none);
  // Every bit, the C library's internal signals too: sigfillset leaves those out, and the
  // spawn would then hand them to the tool ignored.
  sigset_t all;
  std::memset(&all, 0xff, sizeof all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // A group of its own, so a cancellation also reaches whatever the tool started.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  // posix_spawnp takes non-const pointers; args must hold at least the program name, since argv[0]
  // and args[0] are read.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  // posix_spawnp returns the error number instead of setting errno; ENOENT means the name was not
  // found on PATH.
  if (rc == ENOENT) {
    return std::unexpected(
        errors::Errorf("exec: \"{}\": executable file not found in $PATH", args[0]));
  }
  if (rc != 0) return std::unexpected(errors::Errorf("fork/exec {}: {}", args[0], errors::ErrnoText(rc)));
  return ChildProcess(pid, std::move(read_end));
}

// The moved-from object gets pid -1, so its destructor returns at once.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ < 0) return;
  output_.reset();
  Kill();
  Wait();
}

void ChildProcess::Kill() const {
  // The negative pid addresses the process group made at Start, whose id is the child's pid; after
  // Wait pid_ is -1 and nothing is sent.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

std::optional<errors::Error> ChildProcess::Wait() {
  int status = 0;
  // Retries only on EINTR; any other failure still marks the child as reaped so the destructor
  // does not wait again.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      pid_ = -1;
      return errors::SyscallError("wait", errno);
    }
  }
  pid_ = -1;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return errors::Errorf("exit status {}", WEXITSTATUS(status));
  }
  // A status that is not an exit is reported as a death by signal.
  std::string text = "signal: " + signalName(WTERMSIG(status));
  if (WCOREDUMP(status)) text += " (core dumped)";
  return errors::Error(std::move(text));
}

}  // namespace parser
