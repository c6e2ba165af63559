#include "internal/parser/runner.h"

#include <optional>
#include <utility>

#include "internal/parser/child_process.h"
#include "internal/parser/parser.h"
#include "internal/parser/reader.h"

namespace parser {

std::expected<Tables, errors::Error> GetTables(std::stop_token stop) {
  auto started = ChildProcess::Start({"iptables-save", "-c"});
  if (!started) {
    if (PipeFailed(started.error())) {
      return std::unexpected(errors::Wrap("failed to get stdout pipe", started.error()));
    }
    return std::unexpected(errors::Wrap("failed to start iptables-save", started.error()));
  }
  ChildProcess& tool = *started;

  // The output is read to its end before the tool is waited for, so a dump bigger than the
  // pipe never blocks. Parsing right here rather than on a task of its own changes nothing a
  // caller can see: the call returns only after both the parse and the tool have ended.
  std::optional<std::expected<Tables, errors::Error>> parsed;
  {
    // Deregistered before the tool is reaped, so the kill can never hit a reused process id.
    std::stop_callback on_stop(std::move(stop), [&tool] { tool.Kill(); });
    FdReader reader(tool.output().get());
    parsed = ParseIptablesSave(reader);
    // On a read failure the tool may still be writing; closing our end lets it fail and end.
    tool.output().reset();
  }
  if (std::optional<errors::Error> failure = tool.Wait()) {
    return std::unexpected(
        errors::Wrap("iptables-save execution failed (partial data may exist)", *failure));
  }
  return std::move(*parsed);
}

}  // namespace parser
