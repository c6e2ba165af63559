// One reading of the packet filter: runs "iptables-save -c" and parses its output as it comes.
#pragma once

#include <expected>
#include <stop_token>

#include "internal/parser/model.h"
#include "pkg/errors/error.h"

namespace parser {

// Runs the tool found through PATH and returns its parsed dump. A stop request while the tool
// runs kills it. Errors: "failed to get stdout pipe: ...", "failed to start iptables-save: ...",
// "iptables-save execution failed (partial data may exist): exit status N" (or "signal: ..."),
// else the parse's own error unchanged.
std::expected<Tables, errors::Error> GetTables(std::stop_token stop = {});

}  // namespace parser
