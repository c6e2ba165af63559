// What the load and fault tests need beside the service itself: the dump their fake tool
// prints, views of the process from /proc, and the check of a full scrape.
#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_client.h"
#include "tests/support/service.h"

namespace load {

// Rules in the load dump, all in one chain of the filter table.
inline constexpr int kDumpRules = 300;

// `options` with the load dump as $DUMP, so that the default tool prints kDumpRules rules.
testsupport::ServiceOptions WithLoadDump(testsupport::ServiceOptions options = {});

// Number of open descriptors of a process (entries of /proc/<pid>/fd); -1 when unreadable.
int OpenDescriptors(pid_t pid);

struct ChildProcessInfo {
  pid_t pid;
  char state;  // as in /proc/<pid>/stat: 'Z' for a zombie
};
// The processes whose parent is `parent`.
std::vector<ChildProcessInfo> ChildrenOf(pid_t parent);

// Raises this process's descriptor limit (soft, and hard if needed) to at least `wanted`;
// children started afterwards inherit it. False when the system refuses.
bool RaiseDescriptorLimit(unsigned long wanted);

// The lines of `text` (without their line ends) for which `keep` is true.
std::vector<std::string> LinesWhere(const std::string& text,
                                    const std::function<bool(std::string_view)>& keep);
// The lines of `log` that end with `text`.
std::vector<std::string> LinesEndingWith(const std::string& log, std::string_view text);

// A successful scrape of the load dump: status 200 and every rule of it.
::testing::AssertionResult IsFullScrape(
    const std::expected<testsupport::HttpResponse, std::string>& reply);

}  // namespace load
