// A temporary directory owned by one test and removed with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes `content` to the file `name` in this directory; returns its path.
  std::filesystem::path WriteFile(std::string_view name, std::string_view content,
                                  std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);

}  // namespace testsupport
