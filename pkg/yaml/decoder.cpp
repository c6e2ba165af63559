/*
 * Decodes a parsed node tree into values the caller owns, while the caller's DecodeFn drives the
 * walk by calling String, Int, Bool, Duration and Record for each field. Each of these passes its
 * node through Visit, which follows aliases, counts steps and stops the whole decode at the first
 * hard failure, kept in failure_. Scalars are typed through Resolve. A value of the wrong kind
 * only appends a line to type_errors_, so decoding goes on and later fields still fill. Result
 * then reports the failure first, or else all type errors together.
 */
#include "pkg/yaml/decoder.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "pkg/utils/duration.h"
#include "pkg/yaml/parse.h"

namespace yaml {
namespace {

// Share of decode steps that may come from alias expansion: generous for small documents,
// tighter for big ones, so a few kilobytes of nested aliases cannot expand into millions of
// steps.
double AllowedAliasRatio(long decode_count) {
  constexpr long kLow = 400'000;
  constexpr long kHigh = 4'000'000;
  if (decode_count <= kLow) return 0.99;
  if (decode_count >= kHigh) return 0.10;
  // Between the two bounds the ratio falls linearly: at 2,200,000 steps it is 0.99 - 0.89 * 0.5 =
  // 0.545.
  return 0.99 - 0.89 * (static_cast<double>(decode_count - kLow) / (kHigh - kLow));
}

// A value in an error line: longer than 10 characters, it is cut to its first 7 and "...".
std::string Excerpt(std::string_view value) {
  // Characters are counted, not bytes: a byte of the form 10xxxxxx continues a UTF-8 sequence and
  // is skipped.
  auto starts_char = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  std::size_t chars = 0;
  std::size_t cut = value.size();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!starts_char(value[i])) continue;
    // cut records where the eighth character begins, so a cut never splits a multibyte character;
    // "abcdefghijk" (11 characters) gives "abcdefg...", while a 10-character value stays whole.
    if (chars == 7) cut = i;
    ++chars;
  }
  if (chars <= 10) return std::string(value);
  return fmt::format("{}...", value.substr(0, cut));
}

bool IsMerge(const Node& key) {
  // A merge key is "<<" as a plain untagged scalar or with an explicit merge tag; a quoted "<<"
  // with no tag is an ordinary key.
  return key.kind == Kind::kScalar && key.value == "<<" && (key.implicit || key.tag == kMergeTag);
}

}  // namespace

void Decoder::Fail(errors::Error error) {
  // Only the first failure is kept; later ones are dropped.
  if (!failure_) failure_ = std::move(error);
}

void Decoder::Visit(const Node& node, const std::function<void(const Node&)>& decode) {
  // Once decoding has failed nothing more is visited, so callbacks see no further nodes.
  if (Failed()) return;
  ++decode_count_;
  // Every step taken while any alias is being expanded counts as an alias step, including all the
  // nodes nested under the aliased value.
  if (alias_depth_ > 0) ++alias_count_;
  // The ratio is only checked after 100 alias steps and 1000 total steps, so small documents that
  // reuse anchors are never refused.
  if (alias_count_ > 100 && decode_count_ > 1000 &&
      static_cast<double>(alias_count_) / static_cast<double>(decode_count_) >
          AllowedAliasRatio(decode_count_)) {
    Fail(errors::Error("yaml: document contains excessive aliasing"));
    return;
  }
  if (node.kind != Kind::kAlias) {
    decode(node);
    return;
  }
  // Each alias expands inside the one before it: bound that nesting like the document's own.
  if (alias_depth_ >= kMaxDepth) {
    Fail(errors::Errorf("yaml: line {}: exceeded max depth of {}", node.line, kMaxDepth));
    return;
  }
  // The set holds the alias nodes currently being expanded; meeting one again means the anchored
  // value contains that alias and would recurse forever, since the parser registers an anchor
  // before reading its children.
  if (!active_aliases_.insert(&node).second) {
    Fail(errors::Errorf("yaml: line {}: anchor '{}' value contains itself", node.line, node.value));
    return;
  }
  ++alias_depth_;
  Visit(*node.alias, decode);
  --alias_depth_;
  // Removing the alias after its expansion lets the same alias node be decoded again later without
  // being taken for a cycle.
  active_aliases_.erase(&node);
}

std::optional<Resolved> Decoder::Resolve(const Node& node) {
  // A quoted scalar without a tag is text whatever it looks like.
  if (node.tag.empty() && !node.implicit) return Resolved{std::string(kStrTag), node.value};
  // Plain scalars and tagged ones go to yaml::Resolve; a tag that disagrees with the text fails
  // the whole decode, not just this field.
  auto resolved = yaml::Resolve(node.tag, node.value);
  if (!resolved) {
    Fail(resolved.error());
    return std::nullopt;
  }
  return std::move(*resolved);
}

void Decoder::TypeError(const Node& node, std::string_view tag, std::string_view type_name) {
  if (node.kind == Kind::kScalar && !node.tag.empty()) tag = node.tag;
  std::string value;
  if (tag != kSeqTag && tag != kMapTag) value = fmt::format(" `{}`", Excerpt(node.value));
  type_errors_.push_back(fmt::format("line {}: cannot unmarshal {}{} into {}", node.line,
                                     ShortTag(tag), value, type_name));
}

bool Decoder::String(const Node& node, std::string& out) {
  bool set = false;
  Visit(node, [&](const Node& n) {
    if (n.kind != Kind::kScalar) {
      TypeError(n, n.kind == Kind::kSequence ? kSeqTag : kMapTag, "string");
      return;
    }
    std::optional<Resolved> resolved = Resolve(n);
    if (!resolved) return;
    // Only a null empties the string; any other scalar, "0x10" included, is kept as its text as
    // written, not as its resolved value.
    if (std::holds_alternative<Null>(resolved->value)) {
      out.clear();
    } else {
      out = n.value;
    }
    set = true;
  });
  // False when the node was not a scalar or its tag failed to resolve; out is then untouched.
  return set;
}

void Decoder::NumberInto(const Resolved& resolved, const Node& node, std::int64_t& out,
                         std::string_view type_name) {
  constexpr double kTwo63 = 9223372036854775808.0;
  // Null gives 0; bools, strings and timestamps never fit. When nothing fits, out keeps its old
  // value.
  bool fits = std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Null>) {
          out = 0;
          return true;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out = value;
          return true;
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          // Unsigned values from 2^63 upward do not fit.
          if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
          }
          out = static_cast<std::int64_t>(value);
          return true;
        } else if constexpr (std::is_same_v<T, double>) {
          // Truncated toward zero; infinities, NaN and values past the 64-bit range do not fit.
          if (!std::isfinite(value) || value < -kTwo63 || value >= kTwo63) return false;
          // For example 2.9 gives 2 and -2.9 gives -2; -2^63 itself fits, 2^63 does not.
          out = static_cast<std::int64_t>(std::trunc(value));
          return true;
        } else {
          return false;
        }
      },
      resolved.value);
  if (!fits) TypeError(node, resolved.tag, type_name);
}

void Decoder::Int(const Node& node, std::int64_t& out) {
  Visit(node, [&](const Node& n) {
    if (n.kind != Kind::kScalar) {
      TypeError(n, n.kind == Kind::kSequence ? kSeqTag : kMapTag, "int");
      return;
    }
    std::optional<Resolved> resolved = Resolve(n);
    if (resolved) NumberInto(*resolved, n, out, "int");
  });
}

void Decoder::Duration(const Node& node, std::chrono::nanoseconds& out) {
  constexpr std::string_view kType = "time.Duration";
  Visit(node, [&](const Node& n) {
    if (n.kind != Kind::kScalar) {
      TypeError(n, n.kind == Kind::kSequence ? kSeqTag : kMapTag, kType);
      return;
    }
    std::optional<Resolved> resolved = Resolve(n);
    if (!resolved) return;
    if (const auto* text = std::get_if<std::string>(&resolved->value)) {
      if (auto parsed = utils::ParseDuration(*text)) {
        // A text that ParseDuration rejects is a type error, not a failure.
        out = *parsed;
      } else {
        TypeError(n, resolved->tag, kType);
      }
      return;
    }
    // A number counts nanoseconds.
    std::int64_t count = out.count();
    // Because count starts from the current value, a number that does not fit leaves the duration
    // unchanged, and null sets it to zero.
    NumberInto(*resolved, n, count, kType);
    out = std::chrono::nanoseconds(count);
  });
}

void Decoder::Bool(const Node& node, bool& out) {
  Visit(node, [&](const Node& n) {
    if (n.kind != Kind::kScalar) {
      TypeError(n, n.kind == Kind::kSequence ? kSeqTag : kMapTag, "bool");
      return;
    }
    std::optional<Resolved> resolved = Resolve(n);
    if (!resolved) return;
    if (const bool* flag = std::get_if<bool>(&resolved->value)) {
      out = *flag;
    } else if (std::holds_alternative<Null>(resolved->value)) {
      // Null reads as false.
      out = false;
    } else {
      TypeError(n, resolved->tag, "bool");
    }
  });
}

void Decoder::Record(const Node& node, std::string_view type_name,
                     const std::function<void()>& clear, const FieldFn& field) {
  Visit(node, [&](const Node& n) {
    switch (n.kind) {
      case Kind::kScalar: {
        std::optional<Resolved> resolved = Resolve(n);
        if (!resolved) return;
        // A null empties the whole record through clear; any other scalar is a type error.
        if (std::holds_alternative<Null>(resolved->value)) {
          clear();
        } else {
          TypeError(n, resolved->tag, type_name);
        }
        return;
      }
      case Kind::kSequence:
        TypeError(n, kSeqTag, type_name);
        return;
      case Kind::kMapping:
        // Pairs are taken in order, so with a duplicate key the later value wins; the loop stops
        // as soon as decoding fails.
        for (std::size_t i = 0; i + 1 < n.children.size() && !Failed(); i += 2) {
          const Node& key = *n.children[i];
          const Node& value = *n.children[i + 1];
          // Merged values are applied where "<<" stands, so keys after it override merged ones,
          // and merged ones override keys before it.
          if (IsMerge(key)) {
            Merge(value, type_name, clear, field);
            continue;
          }
          std::string name;
          // Keys are read with String, so a non-scalar key is recorded as a type error and
          // skipped, and a null key arrives as an empty name.
          if (String(key, name) && !Failed()) field(name, value);
        }
        return;
      case Kind::kAlias:
        return;  // Visit has followed it already
    }
  });
}

void Decoder::Merge(const Node& node, std::string_view type_name,
                    const std::function<void()>& clear, const FieldFn& field) {
  auto is_map = [](const Node& n) {
    // An alias to a mapping counts as a map; the Visit inside Record follows it.
    return n.kind == Kind::kMapping || (n.kind == Kind::kAlias && n.alias->kind == Kind::kMapping);
  };
  const errors::Error want_map("yaml: map merge requires map or sequence of maps as the value");
  if (node.kind == Kind::kSequence) {
    // Earlier maps take precedence, so they are merged last.
    for (auto it = node.children.rbegin(); it != node.children.rend() && !Failed(); ++it) {
      if (!is_map(**it)) {
        Fail(want_map);
        return;
      }
      // Each merged map goes through Record with the same callbacks, so it may itself hold a "<<"
      // key.
      Record(**it, type_name, clear, field);
    }
    return;
  }
  if (!is_map(node)) {
    Fail(want_map);
    return;
  }
  Record(node, type_name, clear, field);
}

errors::Status Decoder::Result() const {
  // A hard failure hides any type errors collected before it.
  if (failure_) return failure_;
  if (type_errors_.empty()) return std::nullopt;
  std::string text = "yaml: unmarshal errors:";
  for (const std::string& line : type_errors_) text.append("\n  ").append(line);
  return errors::Error(std::move(text));
}

const errors::Error& ErrEOF() {
  // A single static object, built on first use and returned by every call.
  static const errors::Error eof("EOF");
  return eof;
}

namespace {
errors::Status DecodeText(std::string_view text, const DecodeFn& decode, bool empty_is_eof) {
  auto document = Parse(text);
  if (!document) return document.error();
  // With no document in the stream, nothing is decoded, and empty_is_eof alone chooses between
  // success and ErrEOF.
  if (document->Root() == nullptr) {
    if (empty_is_eof) return ErrEOF();
    return std::nullopt;
  }
  // Each call uses a fresh decoder, so alias counts and errors never carry over between texts.
  Decoder decoder;
  decode(decoder, *document->Root());
  return decoder.Result();
}
}  // namespace

errors::Status Unmarshal(std::string_view text, const DecodeFn& decode) {
  return DecodeText(text, decode, false);
}

errors::Status DecodeFirstDocument(std::string_view text, const DecodeFn& decode) {
  return DecodeText(text, decode, true);
}

}  // namespace yaml
