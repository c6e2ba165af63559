// One command-line option: its names, help text, kind of value, default, and the variable that
// receives its value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "pkg/utils/duration.h"

namespace flags {

// What the parser does, instead of returning to the service, when a built-in option is given.
enum class Action {
  kNone,
  kHelp,
  kHelpLong,
  kHelpMan,
  kCompletion,
  kCompletionScriptBash,
  kCompletionScriptZsh,
};

using Target = std::variant<bool*, std::string*, utils::Duration*, std::int64_t*>;

struct Option {
  std::string name;
  std::string short_name;  // one character, or empty
  std::string help;
  Target target;
  std::optional<std::string> default_text;  // as shown on the help screen
  bool hidden = false;
  Action action = Action::kNone;

  bool IsFlag() const { return std::holds_alternative<bool*>(target); }
  bool IsText() const { return std::holds_alternative<std::string*>(target); }

  Option& Short(char c) {
    short_name.assign(1, c);
    return *this;
  }
  // Also stores the default in the variable, so it reads sensibly before the command line is
  // parsed.
  Option& Default(std::string text);
  Option& Hidden() {
    hidden = true;
    return *this;
  }
};

}  // namespace flags
