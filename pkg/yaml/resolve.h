// YAML 1.1 resolution of scalars: what type a plain scalar's text stands for.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "pkg/errors/error.h"

namespace yaml {

inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";
inline constexpr std::string_view kTimestampTag = "tag:yaml.org,2002:timestamp";
inline constexpr std::string_view kBinaryTag = "tag:yaml.org,2002:binary";
inline constexpr std::string_view kMergeTag = "tag:yaml.org,2002:merge";
inline constexpr std::string_view kSeqTag = "tag:yaml.org,2002:seq";
inline constexpr std::string_view kMapTag = "tag:yaml.org,2002:map";

// "tag:yaml.org,2002:int" -> "!!int"; other tags as they are.
std::string ShortTag(std::string_view tag);

struct Null {
  bool operator==(const Null&) const = default;
};
// A date or date and time; only its presence matters to the decoder.
struct Timestamp {
  bool operator==(const Timestamp&) const = default;
};

// Integers that fit a signed 64-bit integer are int64; larger positive ones uint64.
using Value = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Timestamp>;

struct Resolved {
  std::string tag;  // long form
  Value value;
};

// Resolves a scalar's text under its tag (empty for a plain scalar without one). A tag that
// the text does not fit fails: "yaml: cannot decode !!str `abc` as a !!int".
std::expected<Resolved, errors::Error> Resolve(std::string_view tag, std::string_view text);

}  // namespace yaml
