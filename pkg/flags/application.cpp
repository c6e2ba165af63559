#include "pkg/flags/application.h"

#include <deque>
#include <optional>
#include <unordered_set>

#include "pkg/flags/args_file.h"
#include "pkg/flags/value.h"
#include "pkg/utils/quote.h"

namespace flags {
namespace {

// An arguments file may name others, or itself; this bounds the work of one command line.
constexpr int kMaxArgsFiles = 256;

// Length of the UTF-8 sequence that starts `text`, or 1 for a byte that starts none.
std::size_t CharLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  std::size_t length = 1;
  if ((lead & 0xE0) == 0xC0) length = 2;
  if ((lead & 0xF0) == 0xE0) length = 3;
  if ((lead & 0xF8) == 0xF0) length = 4;
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

struct Given {
  const Option* option;
  std::string value;
};

// Reads the words left to right, expanding arguments files as it meets them, into the options
// given (in order) and the positional words. Only malformed words are errors here; whether the
// values fit their options is decided after help has had its chance.
class Reader {
 public:
  Reader(const Application& app, std::span<const std::string> args)
      : app_(app), pending_(args.begin(), args.end()) {}

  errors::Status Read() {
    for (;;) {
      auto word = Take();
      if (!word) return word.error();
      if (!*word) return std::nullopt;
      const std::string& text = **word;
      if (args_only_) {
        positional.push_back(text);
      } else if (text == "--") {
        args_only_ = true;
      } else if (text.starts_with("--")) {
        if (errors::Status failed = Long(text)) return failed;
      } else if (text.starts_with('-')) {
        if (errors::Status failed = Short(text)) return failed;
      } else {
        positional.push_back(text);
      }
    }
  }

  std::vector<Given> given;
  std::vector<std::string> positional;

 private:
  // The next word with arguments files expanded in place; nullopt at the end.
  std::expected<std::optional<std::string>, errors::Error> Take() {
    while (!pending_.empty()) {
      std::string word = std::move(pending_.front());
      pending_.pop_front();
      if (args_only_ || !word.starts_with('@')) return word;
      const std::string_view path = std::string_view(word).substr(1);
      if (++files_ > kMaxArgsFiles) {
        return std::unexpected(
            errors::Errorf("failed to read arguments from {}: more than {} arguments files",
                           utils::Quote(path), kMaxArgsFiles));
      }
      auto lines = ReadArgsFile(path);
      if (!lines) return std::unexpected(lines.error());
      pending_.insert(pending_.begin(), lines->begin(), lines->end());
    }
    return std::nullopt;
  }

  // The value word that follows an option; `typed` is the option as the user wrote it.
  std::expected<std::string, errors::Error> TakeValue(std::string_view typed) {
    auto word = Take();
    if (!word) return std::unexpected(word.error());
    if (!*word || (*word)->starts_with('-')) {
      return std::unexpected(errors::Errorf("expected argument for flag '{}'", typed));
    }
    return std::move(**word);
  }

  errors::Status Long(const std::string& text) {
    const std::string_view body = std::string_view(text).substr(2);
    const std::size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    const std::string_view typed = std::string_view(text).substr(0, 2 + name.size());
    const Option* option = app_.Lookup(name);
    bool negated = false;
    if (option == nullptr && name.starts_with("no-")) {
      const Option* base = app_.Lookup(name.substr(3));
      if (base != nullptr && base->IsFlag()) option = base, negated = true;
    }
    if (option == nullptr) return errors::Errorf("unknown long flag '{}'", typed);

    if (option->IsFlag()) {
      given.push_back({option, negated ? "false" : "true"});
      // A flag takes no value: what follows "=" is left behind as a word of its own.
      if (eq != std::string_view::npos) positional.emplace_back(body.substr(eq + 1));
      return std::nullopt;
    }
    if (eq != std::string_view::npos) {
      given.push_back({option, std::string(body.substr(eq + 1))});
      return std::nullopt;
    }
    auto value = TakeValue(typed);
    if (!value) return value.error();
    given.push_back({option, std::move(*value)});
    return std::nullopt;
  }

  errors::Status Short(const std::string& text) {
    if (text.size() == 1) return errors::Error("unknown short flag '-'");
    const std::string_view rest = std::string_view(text).substr(1);
    const std::size_t length = CharLength(rest);
    const std::string_view name = rest.substr(0, length);
    const std::string_view tail = rest.substr(length);
    const std::string_view typed = std::string_view(text).substr(0, 1 + length);
    const Option* option = app_.LookupShort(name);
    if (option == nullptr) return errors::Errorf("unknown short flag '{}'", typed);

    if (option->IsFlag()) {
      given.push_back({option, "true"});
      // The rest of a group such as "-hc x" is read as a word of its own: "-c x".
      if (!tail.empty()) pending_.push_front("-" + std::string(tail));
      return std::nullopt;
    }
    if (!tail.empty()) {
      given.push_back({option, std::string(tail)});
      return std::nullopt;
    }
    auto value = TakeValue(typed);
    if (!value) return value.error();
    given.push_back({option, std::move(*value)});
    return std::nullopt;
  }

  const Application& app_;
  std::deque<std::string> pending_;
  bool args_only_ = false;
  int files_ = 0;
};

// Completion works on a command line that is still being typed, so it looks for its option
// before any word is read (and before anything could be an error).
std::optional<std::vector<std::string>> CompletionWords(std::span<const std::string> args) {
  std::vector<std::string> words;
  bool found = false;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (!found && !options_ended && arg == "--completion-bash") {
      found = true;
      continue;
    }
    if (!found && arg == "--") options_ended = true;
    words.push_back(arg);
  }
  if (!found) return std::nullopt;
  return words;
}

}  // namespace

Application::Application(std::string name) : name_(std::move(name)) {
  Option& help =
      Flag("help", "Show context-sensitive help (also try --help-long and --help-man).", &help_);
  help.action = Action::kHelp;
  Flag("help-long", "Generate long help.", &help_long_).Hidden().action = Action::kHelpLong;
  Flag("help-man", "Generate a man page.", &help_man_).Hidden().action = Action::kHelpMan;
  Flag("completion-bash", "Output possible completions for the given args.", &completion_)
      .Hidden()
      .action = Action::kCompletion;
  Flag("completion-script-bash", "Generate completion script for bash.", &completion_script_bash_)
      .Hidden()
      .action = Action::kCompletionScriptBash;
  Flag("completion-script-zsh", "Generate completion script for ZSH.", &completion_script_zsh_)
      .Hidden()
      .action = Action::kCompletionScriptZsh;
}

Option& Application::Add(std::string name, std::string help, Target target) {
  auto option = std::make_unique<Option>();
  option->name = std::move(name);
  option->help = std::move(help);
  option->target = target;
  SetDefault(*option);
  options_.push_back(std::move(option));
  return *options_.back();
}

Option& Application::Flag(std::string name, std::string help, bool* value) {
  return Add(std::move(name), std::move(help), value);
}
Option& Application::Text(std::string name, std::string help, std::string* value) {
  return Add(std::move(name), std::move(help), value);
}
Option& Application::Duration(std::string name, std::string help, utils::Duration* value) {
  return Add(std::move(name), std::move(help), value);
}
Option& Application::Integer(std::string name, std::string help, std::int64_t* value) {
  return Add(std::move(name), std::move(help), value);
}

Option* Application::Lookup(std::string_view name) const {
  for (const auto& option : options_) {
    if (option->name == name) return option.get();
  }
  return nullptr;
}

Option* Application::LookupShort(std::string_view short_name) const {
  for (const auto& option : options_) {
    if (!option->short_name.empty() && option->short_name == short_name) return option.get();
  }
  return nullptr;
}

std::expected<Outcome, errors::Error> Application::Parse(std::span<const std::string> args) {
  if (auto words = CompletionWords(args)) return Outcome{Action::kCompletion, std::move(*words)};

  Reader reader(*this, args);
  if (errors::Status failed = reader.Read()) return std::unexpected(*failed);

  // A request for help wins over every later complaint about the words it came with. A negated
  // built-in ("--no-help") asks for nothing.
  for (const Given& given : reader.given) {
    if (given.option->action != Action::kNone && given.value == "true") {
      return Outcome{given.option->action, {}};
    }
  }
  if (!reader.positional.empty()) {
    return std::unexpected(errors::Errorf("unexpected {}", reader.positional.front()));
  }

  for (const auto& option : options_) {
    if (errors::Status failed = SetDefault(*option)) return std::unexpected(*failed);
  }
  std::unordered_set<const Option*> seen;
  for (const Given& given : reader.given) {
    if (!seen.insert(given.option).second) {
      return std::unexpected(errors::Errorf("flag '{}' cannot be repeated", given.option->name));
    }
    if (errors::Status failed = SetValue(*given.option, given.value))
      return std::unexpected(*failed);
  }
  return Outcome{};
}

}  // namespace flags
