/*
 * Table test of UnmarshalConfig: each row decodes YAML text into a copy of kDefaultConfig, then
 * compares both the resulting Config and the error text. The rows show the rules. Absent or
 * unknown keys leave values alone. A key of the wrong type is reported with its line while other
 * keys still apply. A syntax error changes nothing. A null value or document clears fields to
 * their zero values. Only the first document is read. Text fields take scalars as written, numbers
 * may be hex, octal, binary, separated or truncated floats, and durations accept Go duration text
 * or a nanosecond count.
 */
#include "internal/exporter/config_yaml.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace exporter {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;

// For rows where decoding must leave the defaults unchanged.
Config Defaults() {
  return kDefaultConfig;
}

// The lambda states only how the expected result differs from the defaults.
Config With(auto change) {
  Config config = kDefaultConfig;
  change(config);
  return config;
}

// The all-zero Config left by a null document or "---"; its Logging part is what a null log key
// leaves.
const Config kEmpty{.Logging = {.Level = "", .LogPath = "", .MaxSize = "", .MaxAge = {}},
                    .Address = "",
                    .Port = 0,
                    .MetricsPath = ""};

TEST(UnmarshalConfigTest, DecodingRules) {
  struct Row {
    std::string name;
    std::string text;
    Config want;
    std::string error;  // empty: none
  };
  // 0x1F90 is 8080, and that row expects Defaults(), so the default port is 8080. "1h30m" decodes
  // to 90 minutes, while a bare 86400 means 86400 nanoseconds.
  const Row rows[] = {
      {"every key",
       "log:\n  level: info\n  log_path: /tmp/x.log\n  max_size: 1MB\n  max_age: 1h30m\n"
       "address: 0.0.0.0\nport: 9100\nmetricsPath: /m\nscrape_uri: http://a/m\ninsecure: true\n",
       Config{.Logging = {.Level = "info",
                          .LogPath = "/tmp/x.log",
                          .MaxSize = "1MB",
                          .MaxAge = std::chrono::minutes(90)},
              .Address = "0.0.0.0",
              .Port = 9100,
              .MetricsPath = "/m"},
       ""},
      {"the quoted port of line 3 fails alone",
       "address: 0.0.0.0\nmetricsPath: /m\nport: \"8080\"\nlog:\n  level: info\n",
       With([](Config& c) {
         // The quoted port fails, yet the keys before and after it still apply, and the port keeps
         // its default.
         c.Address = "0.0.0.0";
         c.MetricsPath = "/m";
         c.Logging.Level = "info";
       }),
       "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `8080` into int"},
      {"absent keys keep their values, inside log too", "log:\n  level: warn\n",
       With([](Config& c) { c.Logging.Level = "warn"; }), ""},
      {"later duplicate wins, hex port", "port: 1\nport: 0x1F90\n", Defaults(), ""},
      {"octal and binary ports", "port: 0o17\nmetricsPath: /a\n", With([](Config& c) {
         // 0o17 is octal for 15.
         c.Port = 15;
         c.MetricsPath = "/a";
       }),
       ""},
      {"separators in a port", "port: 9_100\n", With([](Config& c) { c.Port = 9100; }), ""},
      {"float port truncated", "port: 80.9\n", With([](Config& c) { c.Port = 80; }), ""},
      {"negative float port truncated toward zero", "port: -80.9\n",
       With([](Config& c) { c.Port = -80; }), ""},
      {"float port past 2^63", "port: 1e19\n", Defaults(),
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!float `1e19` into int"},
      {"port past 2^63", "port: 9223372036854775808\n", Defaults(),
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `9223372...` into int"},
      {"text port", "port: abc\naddress: ::1\n", With([](Config& c) { c.Address = "::1"; }),
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abc` into int"},
      {"flag as port", "port: yes\n", Defaults(),
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!bool `yes` into int"},
      {"long values are cut, ten characters are not",
       "port: this-is-a-long-value\nlog:\n  max_age: abcdefghij\n", Defaults(),
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `this-is...` into int\n"
       "  line 3: cannot unmarshal !!str `abcdefghij` into time.Duration"},
      {"text fields take scalars as written",
       "address: on\nmetricsPath: 0x10\nlog:\n  level: 5\n  max_size: 10\n  log_path: 1e3\n",
       With([](Config& c) {
         // "on", "0x10", "5" and "1e3" stay as text in string fields instead of becoming a bool or
         // a number.
         c.Address = "on";
         c.MetricsPath = "0x10";
         c.Logging.Level = "5";
         c.Logging.MaxSize = "10";
         c.Logging.LogPath = "1e3";
       }),
       ""},
      {"duration text", "log:\n  max_age: 24h\n",
       With([](Config& c) { c.Logging.MaxAge = hours(24); }), ""},
      {"duration number counts nanoseconds", "log:\n  max_age: 86400\n",
       With([](Config& c) { c.Logging.MaxAge = nanoseconds(86400); }), ""},
      {"duration float truncated", "log:\n  max_age: 2.9\n",
       With([](Config& c) { c.Logging.MaxAge = nanoseconds(2); }), ""},
      {"quoted duration text", "log:\n  max_age: \"90m\"\n",
       With([](Config& c) { c.Logging.MaxAge = std::chrono::minutes(90); }), ""},
      {"duration in days does not parse", "log:\n  max_age: 7d\n  level: info\n",
       With([](Config& c) { c.Logging.Level = "info"; }),
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `7d` into time.Duration"},
      {"keys are case-sensitive", "Port: 9100\nmetricspath: /m\nLOG: ~\nAddress: x\n", Defaults(),
       ""},
      {"unknown keys are ignored", "scrape_uri: [not, even, text]\nother: {a: 1}\n", Defaults(),
       ""},
      {"log: null empties the log settings", "log: null\nport: 1\n", With([](Config& c) {
         // A null log replaces the whole log struct with zero values, not only the keys given.
         c.Logging = kEmpty.Logging;
         c.Port = 1;
       }),
       ""},
      {"log: with nothing after it", "log:\naddress: x\n", With([](Config& c) {
         c.Logging = kEmpty.Logging;
         c.Address = "x";
       }),
       ""},
      {"null fields", "address: ~\nport: NULL\nlog:\n  max_age:\n  level: Null\n",
       With([](Config& c) {
         // Each null form (~, NULL, Null or nothing) clears just its own field.
         c.Address = "";
         c.Port = 0;
         c.Logging.MaxAge = {};
         c.Logging.Level = "";
       }),
       ""},
      {"a quoted empty text is not null", "address: ''\n", With([](Config& c) { c.Address = ""; }),
       ""},
      {"a null document empties everything", "~\n", kEmpty, ""},
      {"so does a bare document start", "---\n", kEmpty, ""},
      {"empty text changes nothing", "", Defaults(), ""},
      {"comments only change nothing", "# port: 1\n\n", Defaults(), ""},
      {"only the first document", "port: 1\n---\nport: 2\n", With([](Config& c) { c.Port = 1; }),
       ""},
      {"top-level list", "- port: 1\n", Defaults(),
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into exporter.Config"},
      {"top-level scalar", "port 9100\n", Defaults(),
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `port 9100` into "
       "exporter.Config"},
      {"log as a list or a number", "log:\n  - level: info\nport: 1\nlog: 5\n",
       With([](Config& c) { c.Port = 1; }),
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into logger.Config\n"
       "  line 4: cannot unmarshal !!int `5` into logger.Config"},
      {"mapping and list in single-value fields", "address:\n  a: 1\nport: [1]\n", Defaults(),
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!map into string\n"
       "  line 3: cannot unmarshal !!seq into int"},
      {"date as port", "port: 2024-05-06\n", Defaults(),
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!timestamp `2024-05-06` into int"},
      {"syntax error changes nothing", "port: 1\naddress: x: y\n", Defaults(),
       "yaml: line 2: mapping values are not allowed in this context"},
      {"tab indentation", "log:\n\tlevel: info\n", Defaults(),
       "yaml: line 2: found character that cannot start any token"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from fresh defaults, so rows do not affect each other.
    Config config = kDefaultConfig;
    errors::Status failed = UnmarshalConfig(row.text, config);
    // Status is an optional error and empty means success. Messages quote long values as their
    // first seven characters plus "...", as in `this-is...`, while a ten-character value is quoted
    // whole.
    EXPECT_EQ(failed ? failed->Message() : "", row.error);
    // The config is checked even when there is an error, which shows what a partly failed decode
    // still changed.
    EXPECT_EQ(config, row.want);
  }
  // kDefaultConfig must equal a default-constructed Config.
  EXPECT_EQ(kDefaultConfig, Config());
}

}  // namespace
}  // namespace exporter
