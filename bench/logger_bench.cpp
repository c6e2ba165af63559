// The cost of one log call: a written info line into the rotating file (format plus one write),
// and a debug call dropped by the threshold, which must cost neither formatting nor allocation.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "pkg/logger/logger.h"
#include "pkg/logger/output.h"
#include "pkg/logger/setup.h"
#include "pkg/logger/text_formatter.h"

namespace {

// Every allocation of the process is counted, so a benchmark can show it made none.
std::size_t allocations = 0;

}  // namespace

// g++ 12 takes the free below for a mismatch with the new expressions it inlines them into.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

namespace fs = std::filesystem;

// A fresh log directory with the process logger writing into it at the service's default
// limits (10 MB and a week, so rotations are part of the steady state) and level info; the
// logger goes back to the standard error stream when it ends.
class LogDir {
 public:
  LogDir() : path_(fs::temp_directory_path() / ("fwtally-logbench-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    logger::Init(logger::NewFileRotator(File(), std::int64_t{10'000'000}, std::chrono::hours(168)),
                 "info");
  }
  ~LogDir() {
    logger::StandardLogger().SetOutput(std::make_unique<logger::StderrOutput>());
    logger::StandardLogger().SetFormatter(std::make_unique<logger::TextFormatter>());
    fs::remove_all(path_);
  }
  std::string File() const { return path_ / "exporter.log"; }

 private:
  fs::path path_;
};

void BM_InfoToFile(benchmark::State& state) {
  LogDir dir;
  const std::string method = "GET";
  std::size_t made = 0;
  for (auto _ : state) {
    const std::size_t before = allocations;
    logger::Infof("Server is running on {}:{} via {}", "127.0.0.1", 8080, method);
    made += allocations - before;
  }
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InfoToFile);

void BM_InfoWithFieldsToFile(benchmark::State& state) {
  LogDir dir;
  for (auto _ : state) {
    logger::WithFields({{"method", std::string("GET")}, {"path", std::string("/healthz")}})
        .Errorf("Failed to write healthz response to client");
  }
}
BENCHMARK(BM_InfoWithFieldsToFile);

void BM_DroppedDebug(benchmark::State& state) {
  LogDir dir;
  const std::string text = "a long argument that would have to be copied into the message";
  std::size_t made = 0;
  for (auto _ : state) {
    const std::size_t before = allocations;
    logger::Debugf("scrape of {} took {} with {}", "iptables-save", 1.5, text);
    made += allocations - before;
  }
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  if (made != 0) state.SkipWithError("a dropped call allocated");
}
BENCHMARK(BM_DroppedDebug);

}  // namespace

BENCHMARK_MAIN();
