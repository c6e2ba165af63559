// A stand-in for iptables-save: an executable shell script of that name in a directory that goes
// first on PATH, so that whatever starts "iptables-save -c" by name starts the script instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// Writes `dir`/iptables-save, an executable /bin/sh script that runs `body`; returns its path.
// `dir` must exist.
std::filesystem::path WriteFakeTool(const std::filesystem::path& dir, std::string_view body);

// A script body that prints `file` as the tool's whole output and ends with status 0.
std::string PrintFileBody(const std::filesystem::path& file);

// $PATH of this process with `dir` put first; "/usr/bin:/bin" stands in for an unset PATH.
std::string PathWithFirst(const std::filesystem::path& dir);

// Puts `dir` first on this process's PATH while it lives, and the PATH from before back after.
class PathFirst {
 public:
  explicit PathFirst(const std::filesystem::path& dir);
  ~PathFirst();
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;

 private:
  bool was_set_;
  std::string saved_;
};

}  // namespace testsupport
