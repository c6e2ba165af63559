// Process entry: runs the service and turns its outcome into the exit status.
#include <malloc.h>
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
  // Scrapes allocate on short-lived threads (the reply worker, the gzip blocks). With an arena
  // per thread, the free space at the top of each arena stays resident, as trimming reaches only
  // the main arena's; one shared arena lets the trim after each reply give everything back.
  mallopt(M_ARENA_MAX, 1);
  fwtally::RegisterStartup();
  flags::CommandLine().SetDescription(kDescription);
  flags::SetArguments(argc, argv);
  if (errors::Status failed = fwtally::Run(kName, kVersion)) {
    std::fprintf(stderr, "%s\n", failed->Message().c_str());
    End(EXIT_FAILURE);
  }
  End(EXIT_SUCCESS);
}
