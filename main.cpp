// Process entry: runs the service and turns its outcome into the exit status.
#include <cstdio>
#include <cstdlib>

#include "exporter.h"
#include "pkg/flags/flags.h"

namespace {
constexpr char kName[] = "fwtally";
constexpr char kVersion[] = "1.0.0";
}  // namespace

int main(int argc, char** argv) {
  fwtally::RegisterStartup();
  flags::SetArguments(argc, argv);
  if (errors::Status failed = fwtally::Run(kName, kVersion)) {
    std::fprintf(stderr, "%s\n", failed->Message().c_str());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
