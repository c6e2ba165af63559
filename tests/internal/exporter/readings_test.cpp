/*
 * Checks what the exporter's two config readers write to the process logger and what they leave in
 * the record they fill. LoadCommonConfig logs read and parse failures followed by "Use default
 * config", yet keeps the fields it decoded before a type error. Unpack returns decoding errors
 * without logging them, logs when the file is missing or cannot be opened, and treats a missing
 * file as no error. Each test routes the logger through LogCapture and compares the captured lines
 * exactly, so level names and message texts are part of what is checked.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "internal/exporter/load_config.h"
#include "internal/exporter/unpack.h"
#include "pkg/logger/logger.h"
#include "pkg/yaml/decoder.h"
#include "tests/support/temp_dir.h"

namespace exporter {
namespace {

// Routes the process logger into a text, one "<level> <message>" line per message.
class LogCapture {
 public:
  // Debug level is needed because Unpack reports its missing-file fallback at debug level. The
  // string is shared with the TextOutput handed to the logger, so Text() sees what the logger
  // wrote while the logger owns the writer.
  LogCapture() : text_(std::make_shared<std::string>()) {
    logger::Logger& log = logger::StandardLogger();
    log.SetLevel(logger::Level::kDebug);
    log.SetFormatter(std::make_unique<LineFormatter>());
    log.SetOutput(std::make_unique<TextOutput>(text_));
  }
  // Resets the process logger on destruction, so two captures must not overlap: the first one's
  // destructor would detach the second one's output.
  ~LogCapture() { logger::InitDefaultLog(); }
  const std::string& Text() const { return *text_; }

 private:
  struct LineFormatter : logger::Formatter {
    errors::Status Format(const logger::Entry& entry, std::string& out) override {
      out += fmt::format("{} {}\n", logger::LevelName(entry.level), entry.message);
      return std::nullopt;
    }
  };
  struct TextOutput : logger::Output {
    explicit TextOutput(std::shared_ptr<std::string> text) : text(std::move(text)) {}
    std::expected<std::size_t, errors::Error> Write(std::string_view bytes) override {
      text->append(bytes);
      return bytes.size();
    }
    std::shared_ptr<std::string> text;
  };
  std::shared_ptr<std::string> text_;
};

// A path that exists but cannot be opened, whoever we run as: a listening socket.
class SocketFile {
 public:
  // Binding an AF_UNIX socket creates a socket node at the path, and open() on such a node fails
  // with ENXIO, the "no such device or address" expected below. The zeroed address keeps sun_path
  // terminated, since strncpy copies at most one byte less than its size. If socket() fails, bind
  // on -1 fails too and bound() is false.
  explicit SocketFile(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketFile() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(LoadCommonConfigTest, MessagesAndResultingRecord) {
  testsupport::TempDir dir;
  struct Row {
    std::string name;
    std::optional<std::string> content;  // none: no file
    std::string log;                     // with <p> for the path
    Config want;
  };
  // The type-error row wants this record: address and metricsPath are decoded before the port
  // fails, and they stay although the log says defaults are used.
  Config example = kDefaultConfig;
  example.Address = "0.0.0.0";
  example.MetricsPath = "/m";
  Config only_port = kDefaultConfig;
  only_port.Port = 9100;
  const Row rows[] = {
      {"missing file", std::nullopt,
       "error Failed to read config file: open <p>: no such file or directory\n"
       "info Use default config\n",
       kDefaultConfig},
      {"empty file", "", "info Loaded config file from: <p>\ninfo CommonConfig file loaded\n",
       kDefaultConfig},
      {"only port", "port: 9100\n",
       "info Loaded config file from: <p>\ninfo CommonConfig file loaded\n", only_port},
      {"type error", "address: 0.0.0.0\nmetricsPath: /m\nport: \"8080\"\n",
       "error Failed to parse config file: yaml: unmarshal errors:\n"
       "  line 3: cannot unmarshal !!str `8080` into int\n"
       "info Use default config\n",
       example},
      {"syntax error", "port: 9100\n  address: x\n",
       "error Failed to parse config file: yaml: line 2: mapping values are not allowed in this "
       "context\ninfo Use default config\n",
       kDefaultConfig},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::path path = dir / (row.name + ".yaml");
    // Each row writes its own file named after the row, so rows never see each other's content; a
    // row without content leaves the path absent.
    if (row.content) dir.WriteFile(path.filename().string(), *row.content);
    Config config = kDefaultConfig;
    LogCapture capture;
    LoadCommonConfig(path.string(), config);
    std::string want = row.log;
    // Replaces each <p> with the real path, searching from the start after every replacement.
    for (std::size_t at; (at = want.find("<p>")) != std::string::npos;) {
      want.replace(at, 3, path.string());
    }
    EXPECT_EQ(capture.Text(), want);
    EXPECT_EQ(config, row.want);
  }
}

TEST(LoadCommonConfigTest, DirectoryIsAReadFailure) {
  testsupport::TempDir dir;
  Config config = kDefaultConfig;
  LogCapture capture;
  // The message says "read", not "open": the directory fails on reading, and the record stays at
  // the defaults.
  LoadCommonConfig(dir.path().string(), config);
  EXPECT_EQ(capture.Text(), "error Failed to read config file: read " + dir.path().string() +
                                ": is a directory\ninfo Use default config\n");
  EXPECT_EQ(config, kDefaultConfig);
}

TEST(UnpackTest, MissingFileIsLoggedButNoError) {
  testsupport::TempDir dir;
  std::string path = (dir / "none.yaml").string();
  config::Settings settings;
  LogCapture capture;
  // A missing file is not an error for Unpack: no status comes back, the fallback is logged at
  // debug level and the settings stay default-constructed.
  EXPECT_FALSE(Unpack(settings, path).has_value());
  EXPECT_EQ(capture.Text(), "error " + path + " file not found\ndebug Use default config\n");
  EXPECT_EQ(settings, config::Settings());
}

TEST(UnpackTest, OpenFailureIsLoggedAndReturned) {
  testsupport::TempDir dir;
  std::filesystem::path path = dir / "socket.yaml";
  SocketFile socket(path);
  ASSERT_TRUE(socket.bound());
  config::Settings settings;
  LogCapture capture;
  // The socket node exists but cannot be opened, so Unpack both returns and logs this open failure
  // with the same text.
  errors::Status failed = Unpack(settings, path.string());
  ASSERT_TRUE(failed.has_value());
  const std::string text = "open " + path.string() + ": no such device or address";
  EXPECT_EQ(failed->Message(), text);
  EXPECT_EQ(capture.Text(), "error Failed to open config file: " + text + "\n");
}

TEST(UnpackTest, DecodesTheScrapeSettingsQuietly) {
  testsupport::TempDir dir;
  struct Row {
    std::string name;
    std::string content;
    config::Settings want;
    std::string error;
  };
  // Unpack decodes only the scrape settings: port and log are ignored, "yes" reads as true, and an
  // empty or comments-only file is an EOF error. A type error does not stop decoding, so
  // scrape_uri after the failing insecure is kept.
  const Row rows[] = {
      {"settings among the other keys",
       "port: 9100\nscrape_uri: http://a/m\nlog: {level: info}\ninsecure: yes\n",
       {.ScrapeUri = "http://a/m", .Insecure = true},
       ""},
      {"empty file", "", {}, "EOF"},
      {"comments only", "# scrape_uri: http://a/m\n\n", {}, "EOF"},
      {"top-level list",
       "- a\n",
       {},
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into config.Settings"},
      {"type error keeps the rest",
       "insecure: 1\nscrape_uri: http://b/m\n",
       {.ScrapeUri = "http://b/m", .Insecure = false},
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `1` into bool"},
      {"syntax error", "scrape_uri: [\n", {}, "yaml: line 2: did not find expected node content"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = dir.WriteFile(row.name + ".yaml", row.content).string();
    config::Settings settings;
    LogCapture capture;
    errors::Status failed = Unpack(settings, path);
    // An empty error string in a row means success; a present status is compared by its message.
    EXPECT_EQ(failed ? failed->Message() : "", row.error);
    EXPECT_EQ(settings, row.want);
    EXPECT_EQ(capture.Text(), "");
  }
}

TEST(UnpackTest, EmptyFileGivesTheEndOfInputError) {
  testsupport::TempDir dir;
  config::Settings settings;
  errors::Status failed = Unpack(settings, dir.WriteFile("empty.yaml", "").string());
  ASSERT_TRUE(failed.has_value());
  // Matched by identity against the decoder's EOF error, not by text.
  EXPECT_TRUE(failed->Is(yaml::ErrEOF()));
}

TEST(UnpackTest, DirectoryFailsOnReading) {
  testsupport::TempDir dir;
  config::Settings settings;
  errors::Status failed = Unpack(settings, dir.path().string());
  ASSERT_TRUE(failed.has_value());
  // Unlike LoadCommonConfig, Unpack reports the directory as a decoder input error wrapping the
  // read failure.
  EXPECT_EQ(failed->Message(),
            "yaml: input error: read " + dir.path().string() + ": is a directory");
}

TEST(UnpackTest, KeepsTheFileOpen) {
  testsupport::TempDir dir;
  std::filesystem::path path = dir.WriteFile("kept.yaml", "scrape_uri: http://a/m\n");
  auto open_count = [&] {
    int count = 0;
    // Counts /proc/self/fd entries whose link target is the file; an entry that cannot be read
    // yields an empty path through the ignored error code and is not counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ignored;
      if (std::filesystem::read_symlink(entry.path(), ignored) == path) ++count;
    }
    return count;
  };
  config::Settings settings;
  ASSERT_FALSE(Unpack(settings, path.string()).has_value());
  // After a successful Unpack exactly one descriptor of this process still refers to the file.
  EXPECT_EQ(open_count(), 1);
}

TEST(OverrideScrapeUriTest, OnlyANonEmptyOptionOverrides) {
  config::Settings settings{.ScrapeUri = "http://a/m", .Insecure = false};
  {
    LogCapture capture;
    // An empty option is not an override: the value stays and nothing is logged.
    OverrideScrapeUri(settings, "");
    EXPECT_EQ(settings.ScrapeUri, "http://a/m");
    EXPECT_EQ(capture.Text(), "");
  }
  LogCapture capture;
  OverrideScrapeUri(settings, "http://b/m");
  EXPECT_EQ(settings.ScrapeUri, "http://b/m");
  EXPECT_EQ(capture.Text(),
            "info Using command-line parameters to override configuration parameters\n");
}

}  // namespace
}  // namespace exporter
