// The real iptables-save in a network namespace of the test's own, with traffic over loopback.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "internal/parser/runner.h"
#include "internal/parser/unique_fd.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using parser::UniqueFd;

// The comment with two spaces comes back with one in the expectation below. Traffic stays on
// loopback, so the "! -i lo" rule counts nothing, and the nat and mangle OUTPUT rules match only
// the TCP attempt to 127.0.0.2.
const char* const kRules =
    "*filter\n"
    ":INPUT ACCEPT [0:0]\n"
    ":FORWARD DROP [0:0]\n"
    ":OUTPUT ACCEPT [0:0]\n"
    ":probe - [0:0]\n"
    "-A INPUT -p udp -m udp --dport 9999 -m comment --comment \"probe  traffic\" -j probe\n"
    "-A INPUT ! -i lo -j DROP\n"
    "-A probe -p udp -j ACCEPT\n"
    "COMMIT\n"
    "*nat\n"
    ":PREROUTING ACCEPT [0:0]\n"
    ":INPUT ACCEPT [0:0]\n"
    ":OUTPUT ACCEPT [0:0]\n"
    ":POSTROUTING ACCEPT [0:0]\n"
    "-A OUTPUT -d 127.0.0.2/32 -p tcp -j RETURN\n"
    "COMMIT\n"
    "*mangle\n"
    ":OUTPUT ACCEPT [0:0]\n"
    "-A OUTPUT -d 127.0.0.2/32 -p tcp -j RETURN\n"
    "COMMIT\n";

sockaddr_in loopback(const char* address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is stored in network byte order; the address text is parsed into sin_addr.
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  return addr;
}

void bringUpLoopback() {
  // Loopback starts down in a new namespace. The flags are read first and IFF_UP is added, so the
  // other flags are written back unchanged.
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(fd.get(), 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  ASSERT_EQ(::ioctl(fd.get(), SIOCGIFFLAGS, &request), 0) << std::strerror(errno);
  request.ifr_flags |= IFF_UP;
  ASSERT_EQ(::ioctl(fd.get(), SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
}

// Three UDP datagrams of 100 bytes to a bound port (128 bytes each on the wire), and one TCP
// connection attempt to 127.0.0.2.
void sendTraffic() {
  UniqueFd receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in target = loopback("127.0.0.1", 9999);
  // Binding gives the datagrams a receiver on port 9999, the port the first INPUT rule matches.
  ASSERT_EQ(::bind(receiver.get(), reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
  UniqueFd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  char payload[100] = {};
  // Each datagram is 100 payload + 8 UDP + 20 IPv4 header bytes = 128, so three give the 3 packets
  // and 384 bytes expected for the INPUT and probe rules.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::sendto(sender.get(), payload, sizeof payload, 0,
                       reinterpret_cast<sockaddr*>(&target), sizeof target),
              static_cast<ssize_t>(sizeof payload));
    // Receiving each datagram before the next send confirms it got through INPUT before the
    // counters are read.
    ASSERT_EQ(::recv(receiver.get(), payload, sizeof payload, 0),
              static_cast<ssize_t>(sizeof payload));
  }
  UniqueFd tcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in refused = loopback("127.0.0.2", 1);
  EXPECT_NE(::connect(tcp.get(), reinterpret_cast<sockaddr*>(&refused), sizeof refused), 0);
}

// Runs on a thread of its own that has left our network namespace: the tools it starts and
// the sockets it opens live in the new one, and the namespace goes away with the thread.
void readInPrivateNamespace(const testsupport::TempDir& dir, std::string& skip) {
  // unshare moves only the calling thread, which is why this work runs on a thread of its own. A
  // refusal becomes a skip reason for the caller rather than a failure.
  if (::unshare(CLONE_NEWNET) != 0) {
    skip = std::string("the kernel refuses a network namespace: ") + std::strerror(errno);
    return;
  }
  bringUpLoopback();
  std::filesystem::path rules = dir.WriteFile("rules", kRules);
  testsupport::Process restore({.args = {"/usr/sbin/iptables-restore", rules.string()},
                                .env_overrides = {},
                                .working_dir = {},
                                .output_dir = dir.path()});
  // The rules must be in place before any traffic, or the counters miss the datagrams.
  ASSERT_EQ(restore.Wait(30s), 0) << restore.Stderr();
  sendTraffic();

  // GetTables runs iptables-save, found through the PATH the test prefixed.
  auto tables = parser::GetTables();
  ASSERT_TRUE(tables.has_value()) << tables.error().Message();
  ASSERT_EQ(tables->ByName.count("filter"), 1u);
  ASSERT_EQ(tables->ByName.count("nat"), 1u);
  ASSERT_EQ(tables->ByName.count("mangle"), 1u);
  const parser::ChainMap& filter = tables->ByName.at("filter").Chains;
  const parser::ChainMap& nat = tables->ByName.at("nat").Chains;

  const parser::Chain& input = filter.at("INPUT");
  EXPECT_EQ(input.Policy, "ACCEPT");
  ASSERT_EQ(input.Rules.size(), 2u);
  EXPECT_EQ(input.Rules[0],
            (parser::Rule{"-p udp -m udp --dport 9999 -m comment --comment \"probe traffic\" "
                          "-j probe",
                          3, 384}));
  EXPECT_EQ(input.Rules[1], (parser::Rule{"! -i lo -j DROP", 0, 0}));

  const parser::Chain& probe = filter.at("probe");
  EXPECT_EQ(probe.Policy, "-");
  ASSERT_EQ(probe.Rules.size(), 1u);
  EXPECT_EQ(probe.Rules[0], (parser::Rule{"-p udp -j ACCEPT", 3, 384}));

  EXPECT_EQ(filter.at("FORWARD").Policy, "DROP");
  // OUTPUT has no rules, so its policy counters see every packet sent: at least the three
  // datagrams and the SYN.
  EXPECT_GE(filter.at("OUTPUT").Packets, 4u);

  // The nat table counts only where the kernel tracks connections, so only its text is certain.
  const parser::Chain& nat_output = nat.at("OUTPUT");
  ASSERT_EQ(nat_output.Rules.size(), 1u);
  EXPECT_EQ(nat_output.Rules[0].RuleSpec, "-d 127.0.0.2/32 -p tcp -j RETURN");

  // The SYN: 40 bytes of headers at least (the refusing RST goes the other way).
  const parser::Chain& mangle_output = tables->ByName.at("mangle").Chains.at("OUTPUT");
  ASSERT_EQ(mangle_output.Rules.size(), 1u);
  EXPECT_EQ(mangle_output.Rules[0].RuleSpec, "-d 127.0.0.2/32 -p tcp -j RETURN");
  EXPECT_EQ(mangle_output.Rules[0].Packets, 1u);
  EXPECT_GE(mangle_output.Rules[0].Bytes, 40u);
}

TEST(GetTablesWithTheRealTool, ReadsRulesAndCountersOfANamespace) {
  testsupport::TempDir dir;
  const char* path = std::getenv("PATH");
  std::string saved_path = path != nullptr ? path : "";
  ::setenv("PATH", ("/usr/sbin:/sbin:" + saved_path).c_str(), 1);
  std::string skip;
  std::thread(readInPrivateNamespace, std::cref(dir), std::ref(skip)).join();
  ::setenv("PATH", saved_path.c_str(), 1);
  // GTEST_SKIP returns from the function it is written in, so it has to be here in the test body
  // after the join.
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
