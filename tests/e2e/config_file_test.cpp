// The configuration file seen from outside: what the service says on stderr and in its log
// file, and where it listens, for a missing file, an empty file and a file with only a port.
// Each run has a network namespace of its own (so the built-in port 8080 is free) and a mount
// namespace in which a temporary directory stands in for /var/log.
#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// Runs inside the namespaces: starts the service, waits for its health check on the expected
// port, notes every listening socket, stops it with SIGTERM and notes its exit status.
constexpr const char* kRunner = R"sh(set -u
fw=$1 dir=$2 port=$3
shift 3
mount --bind "$dir/varlog" /var/log || exit 90
ip link set lo up || exit 91
"$fw" "$@" >"$dir/stdout" 2>"$dir/stderr" &
pid=$!
code=000
i=0
while [ $i -lt 200 ]; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/healthz")
  [ "$code" = 200 ] && break
  kill -0 "$pid" 2>/dev/null || break
  i=$((i + 1))
  sleep 0.05
done
echo "$code" >"$dir/healthz"
ss -Hltn | awk '{print $4}' | sort >"$dir/listening"
kill -TERM "$pid"
wait "$pid"
echo $? >"$dir/status"
)sh";

struct ServiceRun {
  std::string stderr_text;
  std::vector<std::pair<std::string, std::string>> log;  // level and message of each log line
  std::string healthz;
  std::string listening;
  std::string status;
};

// "[ERROR] 2024-05-06T07:08:10.5+08:00  [/build/x.cpp:12]:  text" -> {"ERROR", "text"}; lines
// that continue a message are left out.
std::vector<std::pair<std::string, std::string>> LogLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("[")) continue;
    std::size_t level_end = line.find(']');
    std::size_t message = line.find("]:  ");
    if (level_end == std::string::npos || message == std::string::npos) continue;
    lines.emplace_back(line.substr(1, level_end - 1), line.substr(message + 4));
  }
  return lines;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::Process probe(Options({"/usr/bin/unshare", "--net", "--mount", "/bin/true"}));
    if (probe.Wait(std::chrono::seconds(10)) != 0) GTEST_SKIP() << "no namespaces here";
  }

  // Runs the service with --config=<config> and waits for `port` to answer.
  ServiceRun Start(const std::string& config, int port) {
    std::filesystem::create_directory(dir_ / "varlog");
    std::filesystem::path runner = dir_.WriteFile("runner.sh", kRunner);
    testsupport::Process process(
        Options({"/usr/bin/unshare", "--net", "--mount", "/bin/sh", runner.string(),
                 testsupport::FwtallyBinary().string(), dir_.path().string(), std::to_string(port),
                 "--config=" + config}));
    std::optional<int> status = process.Wait(std::chrono::seconds(60));
    EXPECT_EQ(status, 0) << process.Stderr();
    ServiceRun run;
    run.stderr_text = ReadFile(dir_ / "stderr");
    run.log = LogLines(ReadFile(dir_ / "varlog" / "exporter.log"));
    run.healthz = ReadFile(dir_ / "healthz");
    run.listening = ReadFile(dir_ / "listening");
    run.status = ReadFile(dir_ / "status");
    return run;
  }

  bool Logged(const ServiceRun& run, const std::string& level, const std::string& message) {
    for (const auto& line : run.log) {
      if (line.first == level && line.second == message) return true;
    }
    return false;
  }
  bool Mentions(const ServiceRun& run, const std::string& text) {
    for (const auto& line : run.log) {
      if (line.second.find(text) != std::string::npos) return true;
    }
    return false;
  }

  testsupport::ProcessOptions Options(std::vector<std::string> args) const {
    testsupport::ProcessOptions options;
    options.args = std::move(args);
    options.output_dir = dir_.path();
    return options;
  }

  TempDir dir_;
};

constexpr const char* kVersionLine = "level=info msg=\"fwtally version: 1.0.0\\n\"\n";

TEST_F(ConfigFileTest, MissingFile) {
  const std::string config = (dir_ / "missing.yaml").string();
  ServiceRun run = Start(config, 8080);
  EXPECT_EQ(run.stderr_text, std::string(kVersionLine) +
                                 "level=error msg=\"Failed to read config file: open " + config +
                                 ": no such file or directory\"\n"
                                 "level=info msg=\"Use default config\"\n");
  EXPECT_TRUE(Logged(run, "ERROR", config + " file not found"));
  EXPECT_TRUE(Logged(run, "DEBUG", "Use default config"));
  EXPECT_FALSE(Mentions(run, "Failed to unpack config"));
  EXPECT_EQ(run.healthz, "200\n");
  EXPECT_EQ(run.listening, "127.0.0.1:8080\n");
  EXPECT_EQ(run.status, "0\n");
}

TEST_F(ConfigFileTest, EmptyFile) {
  const std::string config = dir_.WriteFile("empty.yaml", "").string();
  ServiceRun run = Start(config, 8080);
  EXPECT_EQ(run.stderr_text, std::string(kVersionLine) +
                                 "level=info msg=\"Loaded config file from: " + config + "\"\n" +
                                 "level=info msg=\"CommonConfig file loaded\"\n");
  EXPECT_TRUE(Logged(run, "ERROR", "Failed to unpack config: EOF"));
  EXPECT_TRUE(Logged(run, "INFO", "Use default config"));
  EXPECT_FALSE(Mentions(run, "file not found"));
  EXPECT_EQ(run.healthz, "200\n");
  EXPECT_EQ(run.listening, "127.0.0.1:8080\n");
  EXPECT_EQ(run.status, "0\n");
}

TEST_F(ConfigFileTest, OnlyAPort) {
  const std::string config = dir_.WriteFile("port.yaml", "port: 9100\n").string();
  ServiceRun run = Start(config, 9100);
  EXPECT_EQ(run.stderr_text, std::string(kVersionLine) +
                                 "level=info msg=\"Loaded config file from: " + config + "\"\n" +
                                 "level=info msg=\"CommonConfig file loaded\"\n");
  EXPECT_FALSE(Mentions(run, "Failed to unpack config"));
  EXPECT_FALSE(Mentions(run, "Use default config"));
  EXPECT_FALSE(run.log.empty());  // the default level and log path stand
  EXPECT_EQ(run.healthz, "200\n");
  EXPECT_EQ(run.listening, "127.0.0.1:9100\n");
  EXPECT_EQ(run.status, "0\n");
}

}  // namespace
