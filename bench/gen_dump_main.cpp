// Writes a generated dump to standard output: fwtally_gen_dump <rules> [seed].
#include <cstdio>
#include <cstdlib>

#include "bench/dump_generator.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <rules> [seed]\n", argv[0]);
    return 2;
  }
  std::string dump =
      bench::GenerateDump(std::atoi(argv[1]), argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return 0;
}
