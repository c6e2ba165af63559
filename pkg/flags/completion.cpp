/*
 * Answers the shell's request for completions and produces the bash and zsh scripts that make that
 * request. Each script defines a function named by FunctionName that runs the program itself with
 * --completion-bash and the words typed so far. The program's answer comes from Completions, built
 * from the application's option list, one candidate per line, and the script hands it to compgen
 * or compadd. An empty answer leaves the shell to its own file-name completion.
 */
#include "pkg/flags/completion.h"

#include <fmt/format.h>

#include "pkg/utils/quote.h"

namespace flags {
namespace {

// A shell function name made from the program name.
std::string FunctionName(const std::string& name) {
  std::string out = "_";
  for (char c : name) {
    // Only ASCII letters and digits survive; every other byte, each byte of a multibyte character
    // included, becomes '_', so "fw-tally" gives "_fw_tally".
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += word ? c : '_';
  }
  return out;
}

// True when `word` is an option that takes its value from the next word.
bool WantsValue(const Application& app, const std::string& word) {
  const Option* option = nullptr;
  if (word.starts_with("--")) {
    // "--name=value" carries its own value, so the next word is not taken by it.
    if (word.find('=') != std::string::npos) return false;
    option = app.Lookup(std::string_view(word).substr(2));
  } else if (word.size() == 2 && word[0] == '-') {
    // Only the bare short form "-x" is looked up; a longer word starting with a single dash
    // matches no option.
    option = app.LookupShort(std::string_view(word).substr(1));
  }
  // An unknown word finds no option and a flag takes no value, so both count as not wanting one.
  return option != nullptr && !option->IsFlag();
}

}  // namespace

std::string Completions(const Application& app, std::span<const std::string> words) {
  // With no words the current word is empty, which falls through to listing every option.
  const std::string current = words.empty() ? "" : words.back();
  if (words.size() >= 2) {
    const std::string& previous = words[words.size() - 2];
    // Only the word just before the current one is checked; right after "--" or an option awaiting
    // its value, the empty answer lets the shell complete file names.
    if (previous == "--") return "";
    if (WantsValue(app, previous)) return "";
  }
  // A non-empty word not starting with '-' is not an option; a partial "--v" still gets the whole
  // list, which the shell narrows by prefix.
  if (!current.empty() && !current.starts_with('-')) return "";
  std::string out;
  for (const auto& option : app.Options()) {
    if (!option->hidden) out += "--" + option->name + "\n";
  }
  return out;
}

std::string BashCompletionScript(const Application& app) {
  const std::string function = FunctionName(app.Name());
  // Doubled braces are fmt's escape for literal shell braces; {word} is the shell-quoted name
  // given to complete, and the words passed on run from the second through the one being
  // completed.
  return fmt::format(R"script(# bash completion for {name}
# Load it with: source <({name} --completion-script-bash)

{function}_bash_autocomplete() {{
    local cur opts
    COMPREPLY=()
    cur="${{COMP_WORDS[COMP_CWORD]}}"
    opts=$("${{COMP_WORDS[0]}}" --completion-bash "${{COMP_WORDS[@]:1:$COMP_CWORD}}" 2>/dev/null)
    COMPREPLY=( $(compgen -W "${{opts}}" -- "${{cur}}") )
    return 0
}}
complete -F {function}_bash_autocomplete -o default {word}
)script",
                     fmt::arg("name", app.Name()), fmt::arg("function", function),
                     fmt::arg("word", utils::ShellQuote(app.Name())));
}

std::string ZshCompletionScript(const Application& app) {
  const std::string function = FunctionName(app.Name());
  // The funcstack test tells zsh autoloading this file from $fpath, which runs the function at
  // once, from sourcing it, which registers it with compdef after loading compinit if compdef is
  // not yet defined.
  return fmt::format(R"script(#compdef {name}
# zsh completion for {name}
# Load it with: source <({name} --completion-script-zsh), or save it as {function} in $fpath.

{function}() {{
    local -a opts
    opts=( ${{(f)"$("${{words[1]}}" --completion-bash "${{(@)words[2,CURRENT]}}" 2>/dev/null)"}} )
    if (( ${{#opts}} )); then
        compadd -a opts
    else
        _files
    fi
}}

if [[ "${{funcstack[1]}}" == "{function}" ]]; then
    {function} "$@"
else
    (( $+functions[compdef] )) || {{ autoload -U compinit && compinit }}
    compdef {function} {word}
fi
)script",
                     fmt::arg("name", app.Name()), fmt::arg("function", function),
                     fmt::arg("word", utils::ShellQuote(app.Name())));
}

}  // namespace flags
