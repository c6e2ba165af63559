// Realistic "iptables-save -c" dumps of Kubernetes (kube-proxy) and Docker hosts, for benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// A dump with `rules` rule lines over mangle, filter and nat tables: about one user chain for
// every third rule, quoted comments with blanks, negations right after the chain name,
// conntrack and statistic matches, counters up to 2^40. The same arguments give the same dump.
std::string GenerateDump(int rules, std::uint64_t seed = 1);

}  // namespace bench
