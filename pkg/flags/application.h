// A command-line parser: options registered by the code that owns them, one Parse over the
// words after the program path, and the help screen, manual page and completions built from the
// same option list.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/flags/option.h"

namespace flags {

// What a successful Parse asks the caller to do. With kNone every variable holds its value;
// with kCompletion, `words` are the words to complete.
struct Outcome {
  Action action = Action::kNone;
  std::vector<std::string> words;
};

class Application {
 public:
  // Registers the built-in options: help and its hidden companions.
  explicit Application(std::string name);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // What the program is, in a sentence or more; its first sentence describes the program in the
  // NAME section of the manual page, which whatis and apropos list.
  const std::string& Description() const { return description_; }
  void SetDescription(std::string description) { description_ = std::move(description); }

  // Registration order is the order on the help screen. Names must be unique.
  Option& Flag(std::string name, std::string help, bool* value);
  Option& Text(std::string name, std::string help, std::string* value);
  Option& Duration(std::string name, std::string help, utils::Duration* value);
  Option& Integer(std::string name, std::string help, std::int64_t* value);

  // The option with this long name, or nullptr.
  Option* Lookup(std::string_view name) const;
  Option* LookupShort(std::string_view short_name) const;
  const std::vector<std::unique_ptr<Option>>& Options() const { return options_; }

  // Reads `args` (the words after the program path). The error's message is what follows
  // "<name>: error: " on the error line. Re-runnable: every variable first gets its default.
  std::expected<Outcome, errors::Error> Parse(std::span<const std::string> args);

 private:
  Option& Add(std::string name, std::string help, Target target);

  std::string name_;
  std::string description_;
  std::vector<std::unique_ptr<Option>> options_;
  // Variables of the built-in options; only their presence on the command line matters.
  bool help_ = false;
  bool help_long_ = false;
  bool help_man_ = false;
  bool completion_ = false;
  bool completion_script_bash_ = false;
  bool completion_script_zsh_ = false;
};

}  // namespace flags
