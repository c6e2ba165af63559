/*
 * Builds a deterministic iptables-save text from one seeded random source. Generator draws
 * counters, hashes, addresses and service names, and GenerateDump keeps each table's chain lines
 * and per-chain rule text in a Section. It writes the three tables in the order mangle, filter,
 * nat. Rules are added in random kinds until the count is reached, and the same seed replays the
 * same draws.
 */
#include "bench/dump_generator.h"

#include <fmt/format.h>

#include <map>
#include <random>
#include <vector>

namespace bench {
namespace {

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // Reduces a 64-bit draw modulo n, so n must be nonzero; below(256) gives 0 to 255.
  std::uint64_t below(std::uint64_t n) { return random_() % n; }
  std::string counters() {
    // Bytes fall below 2^40, and packets are bytes divided by 64 to 1463, so packets never exceed
    // bytes; bytes 130000 with a draw of 0 gives "[2031:130000]".
    std::uint64_t bytes = below(std::uint64_t{1} << 40);
    return fmt::format("[{}:{}]", bytes / (64 + below(1400)), bytes);
  }
  std::string hash() { return fmt::format("{:016X}", random_()); }
  // The last octet runs from 1 to 254, so it is never 0 or 255.
  std::string ip() { return fmt::format("10.{}.{}.{}", below(256), below(256), 1 + below(254)); }
  std::string service() {
    static const char* const kNames[] = {"default/kubernetes:https", "kube-system/kube-dns:dns-tcp",
                                         "monitoring/prometheus:web", "shop/cart:http",
                                         "shop/checkout api:grpc"};
    // One name holds a blank, so some comments carry spaces inside their quotes.
    return kNames[below(std::size(kNames))];
  }

 private:
  std::mt19937_64 random_;
};

// iptables-save writes every chain line first, then the rules chain by chain in the order of
// the chains.
struct Section {
  // Chain declaration lines, in the order they were added.
  std::string chains;
  // Chain names in the order added; rules are written out in this order.
  std::vector<std::string> order;
  // Rule text per chain, appended line by line.
  std::map<std::string, std::string> rules;
};

}  // namespace

std::string GenerateDump(int rules, std::uint64_t seed) {
  Generator g(seed);
  Section mangle, filter, nat;
  auto chain = [&](Section& s, const std::string& name, const char* policy) {
    // Built-in chains, which have a policy, get random counters; user chains ("-" as policy)
    // always get "[0:0]".
    s.chains += fmt::format(":{} {} {}\n", name, policy, policy[0] == '-' ? "[0:0]" : g.counters());
    s.order.push_back(name);
  };
  auto rule = [&](Section& s, const std::string& chain_name, const std::string& text) {
    // operator[] creates the chain's entry on its first rule, so rules of one chain stay together
    // whatever order they are made in.
    s.rules[chain_name] += fmt::format("{} -A {} {}\n", g.counters(), chain_name, text);
  };
  for (const char* name : {"PREROUTING", "INPUT", "FORWARD", "OUTPUT", "POSTROUTING"}) {
    chain(mangle, name, "ACCEPT");
  }
  for (const char* name : {"INPUT", "FORWARD", "OUTPUT"}) chain(filter, name, "DROP");
  for (const char* name : {"PREROUTING", "INPUT", "OUTPUT", "POSTROUTING"}) {
    chain(nat, name, "ACCEPT");
  }
  for (const char* name : {"KUBE-SERVICES", "KUBE-MARK-MASQ", "DOCKER"}) chain(nat, name, "-");
  for (const char* name : {"KUBE-FORWARD", "DOCKER-USER", "DOCKER-ISOLATION-STAGE-1"}) {
    chain(filter, name, "-");
  }

  int written = 0;
  // A step can run past `rules` by up to two lines: with written at 999 of 1000, a Docker step
  // ends at 1002.
  while (written < rules) {
    // Draws 0 to 5 make a service (60%), 6 to 8 Docker forwarding (30%), 9 a mangle mark (10%).
    int kind = static_cast<int>(g.below(10));
    if (kind < 6) {
      // A kube-proxy service: a jump from KUBE-SERVICES to its chain, which spreads over two
      // endpoint chains with the statistic match; each endpoint masquerades and DNATs.
      std::string svc = "KUBE-SVC-" + g.hash();
      std::string name = g.service();
      chain(nat, svc, "-");
      rule(nat, "KUBE-SERVICES",
           fmt::format("-d {}/32 -p tcp -m comment --comment \"{} cluster IP\" -m tcp --dport {} "
                       "-j {}",
                       g.ip(), name, 1 + g.below(65535), svc));
      written += 1;
      // The endpoint loop stops once the count is reached, so the last service may have fewer than
      // two endpoints.
      for (int e = 0; e < 2 && written < rules; ++e) {
        std::string sep = "KUBE-SEP-" + g.hash();
        std::string endpoint = g.ip();
        chain(nat, sep, "-");
        // Only the first endpoint carries the statistic match; the second takes whatever the first
        // did not.
        rule(nat, svc,
             e == 0 ? fmt::format("-m comment --comment \"{} -> {}:8080\" -m statistic --mode "
                                  "random --probability 0.50000000000 -j {}",
                                  name, endpoint, sep)
                    : fmt::format("-m comment --comment \"{} -> {}:8080\" -j {}", name, endpoint,
                                  sep));
        rule(nat, sep,
             fmt::format("-s {}/32 -m comment --comment \"{}\" -j KUBE-MARK-MASQ", endpoint, name));
        rule(nat, sep,
             fmt::format(
                 "-p tcp -m comment --comment \"{}\" -m tcp -j DNAT --to-destination {}:8080", name,
                 endpoint));
        written += 3;
      }
    } else if (kind < 9) {
      // Docker-style forwarding with a negation right after the chain name.
      std::string bridge = fmt::format("br-{:012x}", g.below(std::uint64_t{1} << 48));
      rule(filter, "FORWARD",
           fmt::format("! -i {} -o {} -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT", bridge,
                       bridge));
      rule(filter, "DOCKER-ISOLATION-STAGE-1",
           fmt::format("-i {} ! -o {} -m comment --comment \"isolate {}\" -j DROP", bridge, bridge,
                       bridge));
      rule(nat, "POSTROUTING", fmt::format("-s {}/16 ! -o {} -j MASQUERADE", g.ip(), bridge));
      written += 3;
    } else {
      // A mangle user chain reached from PREROUTING, with a comment holding two blanks in a row.
      std::string mark = "KUBE-FW-" + g.hash();
      chain(mangle, mark, "-");
      rule(mangle, "PREROUTING",
           fmt::format("! -s {}/32 -p udp -m comment --comment \"mark   traffic\" -j {}", g.ip(),
                       mark));
      rule(mangle, mark, fmt::format("-j MARK --set-xmark 0x{:x}/0xffffffff", g.below(1 << 20)));
      written += 2;
    }
  }

  std::string dump;
  // Each pair holds the table name and a pointer to its Section.
  for (auto [name, section] : {std::pair{"mangle", &mangle}, {"filter", &filter}, {"nat", &nat}}) {
    dump +=
        fmt::format("# Generated by iptables-save v1.8.9 on Thu Jan  1 00:00:00 2026\n*{}\n", name);
    dump += section->chains;
    // operator[] inserts an empty entry for chains without rules, which adds nothing to the text.
    for (const std::string& chain_name : section->order) dump += section->rules[chain_name];
    dump += "COMMIT\n# Completed on Thu Jan  1 00:00:00 2026\n";
  }
  return dump;
}

}  // namespace bench
