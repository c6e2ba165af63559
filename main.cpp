// Process entry: runs the service and turns its outcome into the exit status.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "exporter.h"
#include "pkg/flags/flags.h"

namespace {
constexpr char kName[] = "fwtally";
constexpr char kVersion[] = "1.0.0";
constexpr char kDescription[] =
    "Prometheus exporter of the Linux packet filter's rule and policy counters.";

// Threads that outlive the stop (serving, signals, a scrape cut off by the grace period) may
// still use process-wide objects, so the process ends without running static destructors.
[[noreturn]] void End(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}
}  // namespace

int main(int argc, char** argv) {
  fwtally::RegisterStartup();
  flags::CommandLine().SetDescription(kDescription);
  flags::SetArguments(argc, argv);
  if (errors::Status failed = fwtally::Run(kName, kVersion)) {
    std::fprintf(stderr, "%s\n", failed->Message().c_str());
    End(EXIT_FAILURE);
  }
  End(EXIT_SUCCESS);
}
