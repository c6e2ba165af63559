/*
 * Makes one temporary directory per rule count holding a generated dump and a fake iptables-save
 * script, and puts it first on PATH so child processes started by name find it. ToolDirs keeps the
 * directories in a static and removes them at process exit. ToolAlone times starting, draining and
 * reaping that script.
 */
#include "bench/fake_tool_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/dump_generator.h"
#include "internal/parser/child_process.h"
#include "tests/support/fake_tool.h"

namespace bench {
namespace {

// The directories of the fake tool by rule count; they go when the process ends.
class ToolDirs {
 public:
  ~ToolDirs() {
    std::error_code ignored;
    for (const auto& [rules, dir] : dirs_) std::filesystem::remove_all(dir, ignored);
  }
  // The directory for `rules`, made with its dump and script on first use.
  const std::filesystem::path& For(int rules) {
    // try_emplace inserts an empty path only for a new count, so the dump is generated once per
    // count.
    auto [it, added] = dirs_.try_emplace(rules);
    if (added) {
      // The process id in the name keeps concurrent runs apart.
      it->second = std::filesystem::temp_directory_path() /
                   ("fwtally-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rules));
      std::filesystem::create_directories(it->second);
      std::ofstream(it->second / "dump") << GenerateDump(rules);
      testsupport::WriteFakeTool(it->second, testsupport::PrintFileBody(it->second / "dump"));
    }
    return it->second;
  }

 private:
  std::map<int, std::filesystem::path> dirs_;
};

}  // namespace

std::uintmax_t UseFakeTool(int rules) {
  static ToolDirs dirs;
  // PATH is read once, on the first call, so each call replaces the earlier directory instead of
  // stacking them.
  static const std::string original_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::filesystem::path& dir = dirs.For(rules);
  ::setenv("PATH", (dir.string() + ":" + original_path).c_str(), 1);
  return std::filesystem::file_size(dir / "dump");
}

void ToolAlone(benchmark::State& state) {
  UseFakeTool(static_cast<int>(state.range(0)));
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    auto tool = parser::ChildProcess::Start({"iptables-save", "-c"});
    if (!tool) {
      state.SkipWithError(tool.error().Message().c_str());
      return;
    }
    // Drains until end of output or a read error.
    while (::read(tool->output().get(), buffer.data(), buffer.size()) > 0) {
    }
    // The read end is closed before Wait reaps the child.
    tool->output().reset();
    benchmark::DoNotOptimize(tool->Wait());
  }
}

}  // namespace bench
