/*
 * Holds the process's single Application and the argument words handed over by main, and turns the
 * parse result into either a return to the caller or output followed by process exit. SetArguments
 * must run before ParseCommandLine, since the parse reads the stored words; both function-local
 * statics are built on first use.
 */
#include "pkg/flags/flags.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "pkg/flags/completion.h"
#include "pkg/flags/help.h"

namespace flags {
namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

// The switch below has no break after its Finish calls, so it relies on this never returning.
[[noreturn]] void Finish(std::FILE* stream, const std::string& text, int status) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  std::exit(status);
}

}  // namespace

Application& CommandLine() {
  static Application app("fwtally");
  return app;
}

void SetArguments(int argc, char** argv) {
  // A missing or null argv[0] keeps the built-in name.
  if (argc > 0 && argv[0] != nullptr) CommandLine().SetName(BaseName(argv[0]));
  // argv[0] is left out; with argc of 0 the range is empty.
  Arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void ParseCommandLine() {
  Application& app = CommandLine();
  auto outcome = app.Parse(Arguments());
  if (!outcome) {
    Finish(stderr,
           fmt::format("{}: error: {}, try --help\n", app.Name(), outcome.error().Message()),
           EXIT_FAILURE);
  }
  switch (outcome->action) {
    case Action::kNone:
      return;
    case Action::kHelp:
      // The short help goes to stderr like the error line; the long help, the man page and the
      // completion output go to stdout so they can be piped.
      Finish(stderr, Usage(app, HelpWidth(STDERR_FILENO)), EXIT_SUCCESS);
    case Action::kHelpLong:
      Finish(stdout, LongUsage(app, HelpWidth(STDOUT_FILENO)), EXIT_SUCCESS);
    case Action::kHelpMan:
      Finish(stdout, ManPage(app), EXIT_SUCCESS);
    case Action::kCompletion:
      Finish(stdout, Completions(app, outcome->words), EXIT_SUCCESS);
    case Action::kCompletionScriptBash:
      Finish(stdout, BashCompletionScript(app), EXIT_SUCCESS);
    case Action::kCompletionScriptZsh:
      Finish(stdout, ZshCompletionScript(app), EXIT_SUCCESS);
  }
}

std::string BaseName(std::string_view path) {
  // Trailing slashes are stripped before the search, so "a/b/" gives "b" and "///" reduces to "/".
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace flags
