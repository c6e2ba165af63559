/*
 * Starts a test's child process with posix_spawn. Stdin comes from /dev/null and stdout and stderr
 * go to per-instance files, and the environment is this process's environment merged with the
 * overrides. Wait reaps the child by polling and caches its decoded status, and Running, the
 * destructor and the output readers build on it. The destructor kills a child that has not been
 * reaped, fails the current test when stderr holds a sanitizer summary, and deletes both output
 * files.
 */
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

// The process environment, read by MergedEnvironment to build the child's envp.
extern char** environ;

namespace testsupport {
namespace {

// A std::map gives one entry per name, with overrides replacing inherited values and the result
// sorted by name; entries without '=' are dropped.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    const auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [key, value] : overrides) merged[key] = value;
  std::vector<std::string> env;
  for (const auto& [key, value] : merged) env.push_back(key + "=" + value);
  return env;
}

// The pointers point into texts' buffers, so texts must outlive them and not change; the trailing
// nullptr ends the array as posix_spawn needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The summary line every sanitizer ends a report with. A sanitized child may report a fault and
// still end the way the test expects (exit status 1 on a bad option, or SIGKILL from us), so
// its stderr is the only reliable witness.
bool HasSanitizerReport(const std::string& stderr_text) {
  for (const char* name :
       {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "ThreadSanitizer"}) {
    if (stderr_text.find(std::string("SUMMARY: ") + name) != std::string::npos) return true;
  }
  return false;
}

// An exit returns its status, and a signal returns 128 plus its number; for example, SIGKILL (9)
// gives 137. Anything else gives -1.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Process::Process(ProcessOptions options) {
  // The process id and a per-process counter make each instance's output file names distinct,
  // including when several test binaries share one directory.
  static std::atomic<int> counter{0};
  const int id = counter++;
  const std::filesystem::path dir =
      options.output_dir.empty() ? std::filesystem::temp_directory_path() : options.output_dir;
  stdout_path_ = dir / ("stdout-" + std::to_string(::getpid()) + "-" + std::to_string(id));
  stderr_path_ = dir / ("stderr-" + std::to_string(::getpid()) + "-" + std::to_string(id));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin is /dev/null, so a child that reads input gets end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An empty signal mask and default handling for every signal keep any signals the test runner
  // blocks or ignores from carrying over, so SIGTERM and others reach the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Copies are made because Pointers needs mutable buffers. args.at(0) throws on an empty argument
  // list, and posix_spawn does not search PATH, so args[0] must be a path.
  std::vector<std::string> args = options.args;
  std::vector<std::string> env = MergedEnvironment(options.env_overrides);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const int rc = ::posix_spawn(&pid_, args.at(0).c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("posix_spawn " + args.at(0) + " failed");
}

// A child with no recorded status is killed and reaped so no zombie remains; ADD_FAILURE marks the
// test failed without stopping the destructor.
Process::~Process() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string stderr_text = Stderr();
  if (HasSanitizerReport(stderr_text)) {
    ADD_FAILURE() << "sanitizer report from child " << pid_ << ":\n" << stderr_text;
  }
  std::error_code ignored;
  std::filesystem::remove(stdout_path_, ignored);
  std::filesystem::remove(stderr_path_, ignored);
}

void Process::Signal(int signal) const { ::kill(pid_, signal); }

// Polls waitpid without blocking every 10 ms until the deadline. The status is stored because a
// reaped child cannot be waited for again, so later calls return it at once.
std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = DecodeStatus(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool Process::Running() { return !Wait(std::chrono::milliseconds(0)).has_value(); }

std::string Process::Stdout() const { return ReadFile(stdout_path_); }
std::string Process::Stderr() const { return ReadFile(stderr_path_); }

// Rereads the whole stdout file on each 10 ms poll, so text split across several writes still
// matches.
bool Process::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Stdout().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// FWTALLY_BINARY is a macro defined by the build.
std::filesystem::path FwtallyBinary() { return FWTALLY_BINARY; }

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back; the
// socket is closed so the caller can bind that port.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace testsupport
