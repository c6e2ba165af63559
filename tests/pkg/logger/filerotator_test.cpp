// The rotating log file, each test in its own temporary directory.
#include "pkg/logger/filerotator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::TempDir;

// 168 hours is one week; tests that must not rotate by age use it.
constexpr auto kWeek = std::chrono::hours(168);

// The names in `dir`, sorted.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  // A std::set keeps the names sorted and unique, so the checks below compare whole directory
  // listings at once.
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

void Write(logger::FileRotator& rotator, std::string_view line) {
  auto written = rotator.Write(line);
  ASSERT_TRUE(written.has_value()) << written.error().Message();
  // A full write reports exactly the length of the line.
  EXPECT_EQ(*written, line.size());
}

// The close-on-exec flag of our descriptor for `path`; absent when none is open.
std::optional<bool> CloseOnExec(const fs::path& path) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // With an error code, a failed readlink yields an empty path, which never matches and is
    // skipped.
    if (fs::read_symlink(entry.path(), ec) != path) continue;
    const int fd = std::stoi(entry.path().filename());
    // The first matching descriptor decides the result. An empty optional means the rotator holds
    // no descriptor for the path.
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
  }
  return std::nullopt;
}

class UmaskGuard {
 public:
  // ::umask returns the mask it replaces, which the destructor restores so other tests keep the
  // process's original mask.
  explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(FileRotatorTest, FirstWriteCreatesDirectoryAndFile) {
  // Under umask 022 the test expects directories created with mode 0755 and the log file with
  // 0644.
  UmaskGuard umask(022);
  TempDir tmp;
  const fs::path path = tmp / "var/log/exporter.log";
  // Missing directories are created when the rotator is built, but the file itself is not created
  // until the first write.
  auto rotator = logger::NewFileRotator(path, std::int64_t{10'000'000}, kWeek);
  ASSERT_TRUE(fs::is_directory(tmp / "var/log"));
  EXPECT_EQ(fs::status(tmp / "var").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(tmp / "var/log").permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(path)) << "the file is opened lazily";

  Write(*rotator, "one\n");
  Write(*rotator, "two\n");
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
  EXPECT_EQ(Names(tmp / "var/log"), std::set<std::string>{"exporter.log"});
  EXPECT_EQ(CloseOnExec(path), true);
  EXPECT_FALSE(rotator->Close().has_value());
  // Close releases the descriptor, so no open file for the path is left.
  EXPECT_EQ(CloseOnExec(path), std::nullopt);
}

TEST(FileRotatorTest, ExistingDirectoryKeepsItsMode) {
  TempDir tmp;
  fs::create_directory(tmp / "logs");
  fs::permissions(tmp / "logs", fs::perms(0700));
  // A size limit of 1 plays no part here; only the directory's existing 0700 mode is checked.
  logger::NewFileRotator(tmp / "logs/exporter.log", std::int64_t{1}, kWeek);
  EXPECT_EQ(fs::status(tmp / "logs").permissions(), fs::perms(0700));
}

TEST(FileRotatorTest, AdoptsAnExistingFileAndRotatesOnlyPastTheLimit) {
  TempDir tmp;
  const fs::path path = tmp.WriteFile("exporter.log", std::string(9'999'990, 'x'));
  auto rotator = logger::NewFileRotator(path, std::int64_t{10'000'000}, kWeek);

  // The existing 9,999,990 bytes count toward the limit, so the adopted file is appended to, not
  // replaced.
  Write(*rotator, "line1\n");  // 9,999,996 counted
  Write(*rotator, "line2\n");  // 10,000,002: the limit is passed by this line, not refused
  EXPECT_EQ(fs::file_size(path), 10'000'002u);
  EXPECT_EQ(CloseOnExec(path), true);
  EXPECT_FALSE(fs::exists(tmp / "exporter.log.1"));

  // The file already holds 10,000,002 bytes, over the limit, so it is renamed to ".1" before this
  // line goes into a new file.
  Write(*rotator, "line3\n");  // rotates first
  EXPECT_EQ(ReadFile(path), "line3\n");
  const std::string old = ReadFile(tmp / "exporter.log.1");
  EXPECT_EQ(old.size(), 10'000'002u);
  EXPECT_TRUE(old.ends_with("xline1\nline2\n"));
}

TEST(FileRotatorTest, AdoptedFileAgesFromItsLastModification) {
  TempDir tmp;
  const fs::path path = tmp.WriteFile("exporter.log", "old\n");
  // The file's last write is set two hours back, which is past the one-hour maximum age given
  // below.
  fs::last_write_time(path, fs::file_time_type::clock::now() - 2h);
  auto rotator = logger::NewFileRotator(path, std::int64_t{10'000'000}, std::chrono::hours(1));
  Write(*rotator, "new\n");
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.1"), "old\n");
}

TEST(FileRotatorTest, SizeZeroRotatesEveryWriteAfterTheFirstAndKeepsFour) {
  TempDir tmp;
  const fs::path path = tmp / "exporter.log";
  auto rotator = logger::NewFileRotator(path, std::int64_t{0}, kWeek);
  // With limit 0, only the first write goes into an empty file. Writes 2 through 6 each rotate the
  // non-empty file first, five rotations in all.
  for (int i = 1; i <= 6; ++i) Write(*rotator, std::to_string(i) + "\n");  // five rotations
  // Only four numbered files are kept, so after five rotations the oldest, holding "1\n", has been
  // removed.
  EXPECT_EQ(Names(tmp.path()),
            (std::set<std::string>{"exporter.log", "exporter.log.1", "exporter.log.2",
                                   "exporter.log.3", "exporter.log.4"}));
  EXPECT_EQ(ReadFile(path), "6\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.1"), "5\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.2"), "4\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.3"), "3\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.4"), "2\n");
  EXPECT_EQ(CloseOnExec(path), true);
}

TEST(FileRotatorTest, AnEmptyFileIsNotRotatedForSize) {
  TempDir tmp;
  const fs::path path = tmp.WriteFile("exporter.log", "");
  auto rotator = logger::NewFileRotator(path, std::int64_t{0}, kWeek);
  Write(*rotator, "a\n");
  // A size limit of 0 does not rotate an existing empty file.
  EXPECT_EQ(Names(tmp.path()), std::set<std::string>{"exporter.log"});
}

TEST(FileRotatorTest, GapsStayAndHigherNumbersAreUntouched) {
  TempDir tmp;
  const fs::path path = tmp.WriteFile("exporter.log", "current\n");
  tmp.WriteFile("exporter.log.1", "one\n");
  tmp.WriteFile("exporter.log.3", "three\n");
  tmp.WriteFile("exporter.log.7", "seven\n");
  auto rotator = logger::NewFileRotator(path, std::int64_t{0}, kWeek);
  Write(*rotator, "fresh\n");
  // One rotation shifts .1 to .2 and .3 to .4, then moves the current file to .1. No file moves
  // into .3, so it stays empty, and .7, above the four kept, is not touched.
  EXPECT_EQ(Names(tmp.path()),
            (std::set<std::string>{"exporter.log", "exporter.log.1", "exporter.log.2",
                                   "exporter.log.4", "exporter.log.7"}));
  EXPECT_EQ(ReadFile(path), "fresh\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.1"), "current\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.2"), "one\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.4"), "three\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.7"), "seven\n");
}

TEST(FileRotatorTest, TinyMaximumAgeLeavesOneLinePerFile) {
  TempDir tmp;
  const fs::path path = tmp / "exporter.log";
  // 3600 ns is 3.6 µs. The 1 ms sleeps make each file older than that by the next write, so every
  // write after the first rotates.
  auto rotator = logger::NewFileRotator(path, std::int64_t{10'000'000}, 3600ns);
  for (int i = 0; i <= 5; ++i) {
    Write(*rotator, std::to_string(i) + "\n");
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(ReadFile(path), "5\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.1"), "4\n");
  // Six lines and five rotations keep "1\n" through "5\n". The line "0\n" went out with the oldest
  // file.
  EXPECT_EQ(ReadFile(tmp / "exporter.log.4"), "1\n");
}

TEST(FileRotatorTest, UnusableDirectoryFailsEachWriteUntilItIsMended) {
  TempDir tmp;
  // A regular file named "logs" stands where the log directory must go, so the directory cannot be
  // created.
  const fs::path blocker = tmp.WriteFile("logs", "a file where the directory should be");
  const fs::path path = tmp / "logs/exporter.log";
  auto rotator = logger::NewFileRotator(path, std::int64_t{10'000'000}, kWeek);
  for (int i = 0; i < 2; ++i) {
    auto written = rotator->Write("lost\n");
    ASSERT_FALSE(written.has_value());
    // Both writes fail the same way, so the failure is not remembered: each write checks again,
    // and the next write after the directory is fixed succeeds.
    EXPECT_EQ(written.error().Message(), "stat " + path.string() + ": not a directory");
  }
  fs::remove(blocker);
  fs::create_directory(tmp / "logs");
  Write(*rotator, "back\n");
  EXPECT_EQ(ReadFile(path), "back\n");
}

// The open file is no longer at its path: lines must not vanish into it unseen.
TEST(FileRotatorTest, FileGoneFromItsPathIsLeftForTheFileAtThePath) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& dir, const fs::path& path)> take_away;
    // The message is a fmt pattern whose {} is replaced by the log path.
    std::string failure;  // of the write while nothing can be opened; empty: the write works
  };
  const Case cases[] = {
      {"directory removed", [](const fs::path& dir, const fs::path&) { fs::remove_all(dir); },
       "open {}: no such file or directory"},
      {"directory replaced by a file",
       [](const fs::path& dir, const fs::path&) {
         fs::remove_all(dir);
         std::ofstream(dir) << "not a directory";
       },
       "stat {}: not a directory"},
      {"file moved away",
       [](const fs::path&, const fs::path& path) { fs::rename(path, path.string() + ".old"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path dir = tmp / "logs";
    const fs::path path = dir / "exporter.log";
    auto rotator = logger::NewFileRotator(path, std::int64_t{10'000'000}, kWeek);
    Write(*rotator, "first\n");
    c.take_away(dir, path);
    // The file-moved case has no failure: its first write after the move already creates a new
    // file at the path.
    if (!c.failure.empty()) {
      for (int i = 0; i < 2; ++i) {
        auto written = rotator->Write("lost\n");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().Message(), fmt::format(fmt::runtime(c.failure), path.string()));
      }
      // The failing cases then rebuild an empty directory, so the write below must open a new file
      // at the path.
      fs::remove_all(dir);
      fs::create_directory(dir);
    }
    Write(*rotator, "back\n");
    // Only "back\n" is in the file at the path. "first\n" stayed with the file that was taken
    // away.
    EXPECT_EQ(ReadFile(path), "back\n");
  }
}

TEST(FileRotatorTest, FailedRotationForgetsTheFileAndRetriesOnTheNextWrite) {
  TempDir tmp;
  const fs::path path = tmp.WriteFile("exporter.log", "current\n");
  // A directory with content cannot be deleted as the oldest numbered file.
  fs::create_directories(tmp / "exporter.log.4/inside");
  // Limit 0 and a non-empty current file mean every write attempts a rotation.
  auto rotator = logger::NewFileRotator(path, std::int64_t{0}, kWeek);
  for (int i = 0; i < 2; ++i) {
    auto written = rotator->Write("lost\n");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().Message(), "remove " + path.string() + ".4: is a directory");
    // After a failed rotation the file is closed and not kept open, so the next write starts the
    // rotation again from the top.
    EXPECT_EQ(CloseOnExec(path), std::nullopt) << "the closed file must not stay current";
  }
  // The failed rotation left the current file in place with its content.
  EXPECT_EQ(ReadFile(path), "current\n");
  fs::remove_all(tmp / "exporter.log.4");
  Write(*rotator, "fresh\n");
  EXPECT_EQ(ReadFile(path), "fresh\n");
  EXPECT_EQ(ReadFile(tmp / "exporter.log.1"), "current\n");
}

TEST(FileRotatorTest, OpenFailureIsWordedLikeTheSystemCall) {
  TempDir tmp;
  const fs::path path = tmp / "exporter.log";
  // A directory at the log path makes opening the file fail with the system's own wording.
  fs::create_directory(path);  // a directory cannot be opened for writing
  auto rotator = logger::NewFileRotator(path, std::int64_t{10}, kWeek);
  auto written = rotator->Write("x\n");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().Message(), "open " + path.string() + ": is a directory");
}

TEST(FileRotatorTest, HugeUnsignedSizesAreHeldAsTheLargestSignedSize) {
  TempDir tmp;
  const fs::path path = tmp.WriteFile("exporter.log", "x");
  // 1 << 63 is one more than the largest int64_t value, 9,223,372,036,854,775,807. It is held as
  // that largest value instead.
  auto rotator = logger::NewFileRotator(path, std::uint64_t{1} << 63, kWeek);
  Write(*rotator, "y\n");  // a wrapped, negative limit would rotate here
  EXPECT_EQ(Names(tmp.path()), std::set<std::string>{"exporter.log"});
}

}  // namespace
