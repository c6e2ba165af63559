#include "pkg/flags/help.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pkg/utils/quote.h"

namespace flags {
namespace {

constexpr std::size_t kIndent = 2;
constexpr std::size_t kPadding = 2;
// Forms this long or longer do not widen the left column; their help starts on the next line.
constexpr std::size_t kMaxFormColumn = 30;

// Characters, not bytes, so that a non-ASCII default does not throw the columns off.
std::size_t Columns(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// "=" and what stands for the value: the default (quoted for text options) or the name in
// capitals; nothing for a flag.
std::string Placeholder(const Option& option) {
  if (option.IsFlag()) return "";
  if (option.default_text && !option.default_text->empty()) {
    return "=" + (option.IsText() ? utils::Quote(*option.default_text) : *option.default_text);
  }
  return "=" + Upper(option.name);
}

std::string Form(const Option& option) {
  std::string form = option.short_name.empty() ? "    --" : "-" + option.short_name + ", --";
  return form + option.name + Placeholder(option);
}

// Breaks `text` at blanks into lines of at most `width` columns; a word longer than that stands
// on a line of its own rather than being cut.
std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && Columns(line) + 1 + Columns(word) > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  lines.push_back(std::move(line));
  return lines;
}

std::string Screen(const Application& app, int width, bool with_hidden) {
  std::vector<std::pair<std::string, const Option*>> rows;
  std::size_t column = 0;
  for (const auto& option : app.Options()) {
    if (option->hidden && !with_hidden) continue;
    std::string form = Form(*option);
    const std::size_t size = Columns(form);
    if (size < kMaxFormColumn) column = std::max(column, size);
    rows.emplace_back(std::move(form), option.get());
  }

  const std::string offset(kIndent + column + kPadding, ' ');
  const long space = static_cast<long>(width) - static_cast<long>(offset.size());
  std::string out = "usage: " + app.Name() + " [<flags>]\n\nFlags:\n";
  for (const auto& [form, option] : rows) {
    out.append(kIndent, ' ').append(form);
    out.append(column > Columns(form) ? column - Columns(form) : 0, ' ').append(kPadding, ' ');
    if (Columns(form) >= kMaxFormColumn) out.append("\n").append(offset);
    const auto lines = Wrap(option->help, space > 0 ? static_cast<std::size_t>(space) : 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out.append(offset);
      out.append(lines[i]).append("\n");
    }
  }
  out.append("\n");
  return out;
}

// Text safe to put into a roff line: backslashes and dashes escaped, and no line starting with
// a control character.
std::string Roff(std::string_view text) {
  std::string out;
  if (text.starts_with('.') || text.starts_with('\'')) out = "\\&";
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// The first line of `description`, cut after its first sentence and without the closing full stop:
// the one-line description of a manual page's NAME section.
std::string_view Summary(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (const std::size_t stop = text.find(". "); stop != std::string_view::npos) {
    text = text.substr(0, stop + 1);
  }
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string Usage(const Application& app, int width) {
  return Screen(app, width, false);
}

std::string LongUsage(const Application& app, int width) {
  return Screen(app, width, true);
}

std::string ManPage(const Application& app) {
  const std::string name = Roff(app.Name());
  std::string out = ".TH \"" + Upper(name) + "\" 1\n";
  // "name \- description" is the form man-db's indexer reads the whatis line from.
  const std::string_view summary = Summary(app.Description());
  out += ".SH NAME\n" + name;
  if (!summary.empty()) out += " \\- " + Roff(summary);
  out += "\n";
  out += ".SH SYNOPSIS\n.B " + name + "\n[\\fIflags\\fR]\n";
  out += ".SH OPTIONS\n";
  for (const auto& option : app.Options()) {
    if (option->hidden) continue;
    out += ".TP\n";
    if (!option->short_name.empty()) out += "\\fB\\-" + Roff(option->short_name) + "\\fR, ";
    out += "\\fB\\-\\-" + Roff(option->name) + "\\fR";
    const std::string placeholder = Placeholder(*option);
    if (!placeholder.empty()) out += "=\\fI" + Roff(placeholder.substr(1)) + "\\fR";
    out += "\n" + Roff(option->help) + "\n";
  }
  return out;
}

int HelpWidth(int fd) {
  if (const char* columns = std::getenv("COLUMNS")) {
    const std::string_view text(columns);
    if (!text.empty() && text.size() < 10 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::atoi(columns);
    }
  }
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace flags
