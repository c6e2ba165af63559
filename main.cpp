// Process entry: runs the service and turns its outcome into the exit status.
#include <cstdio>
#include <cstdlib>

#include "exporter.h"

namespace {
constexpr char kName[] = "fwtally";
constexpr char kVersion[] = "1.0.0";
}  // namespace

int main() {
  fwtally::RegisterStartup();
  if (errors::Status failed = fwtally::Run(kName, kVersion)) {
    std::fprintf(stderr, "%s\n", failed->Message().c_str());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
