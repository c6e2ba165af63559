/*
 * Builds a fake iptables-save for tests: WriteFakeTool writes an executable shell script of that
 * name, PrintFileBody gives a body that prints a file, and PathWithFirst or the PathFirst guard
 * put the script's directory ahead of the rest of PATH so a lookup by name finds it.
 */
#include "tests/support/fake_tool.h"

#include <cstdlib>
#include <fstream>

#include "pkg/utils/quote.h"

namespace testsupport {

// An existing script is truncated and rewritten, so each call replaces the previous body.
std::filesystem::path WriteFakeTool(const std::filesystem::path& dir, std::string_view body) {
  const std::filesystem::path script = dir / "iptables-save";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body;
    // A body without a final newline gets one, so the shell sees its last line as complete.
    if (!body.empty() && !body.ends_with('\n')) out << '\n';
  }
  // owner_all replaces the mode with read, write and execute for the owner only.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

std::string PrintFileBody(const std::filesystem::path& file) {
  // exec replaces the shell with cat, so the tool's output and exit status are exactly cat's; the
  // path is shell-quoted so spaces and quotes survive.
  return "exec /bin/cat " + utils::ShellQuote(file.string()) + "\n";
}

std::string PathWithFirst(const std::filesystem::path& dir) {
  const char* path = std::getenv("PATH");
  return dir.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// was_set_ separates an unset PATH from an empty one, so the destructor can restore either state
// exactly.
PathFirst::PathFirst(const std::filesystem::path& dir) {
  const char* path = std::getenv("PATH");
  was_set_ = path != nullptr;
  saved_ = was_set_ ? path : "";
  ::setenv("PATH", PathWithFirst(dir).c_str(), 1);
}

// With no PATH before, the variable is removed rather than set to the empty saved_.
PathFirst::~PathFirst() {
  if (was_set_) {
    ::setenv("PATH", saved_.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

}  // namespace testsupport
