/*
 * Creates a uniquely named directory under the system temp path, lets tests write and read files
 * in it, and deletes the whole tree when the owner is destroyed.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fwtally-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are collected here and ignored, because a destructor must not throw and cleanup is best
  // effort.
  std::error_code ignored;
  // A test may have taken rights away; give them back so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::WriteFile(std::string_view name, std::string_view content,
                                         std::filesystem::perms perms) const {
  const std::filesystem::path file = path_ / name;
  // Creates any missing parent folders, so names such as "a/b.txt" work.
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  // Rights are set only after the stream has closed, so even a read-only file gets its content
  // first.
  std::filesystem::permissions(file, perms);
  return file;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
