// Decoding a node tree into records by the configuration file's rules: exact keys, the later
// duplicate wins, absent keys keep their values, nulls empty, and a value that does not fit its
// field is recorded as a type error while decoding goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/yaml/node.h"
#include "pkg/yaml/resolve.h"

namespace yaml {

class Decoder {
 public:
  // Decodes one field of a record, given the key as written and the value's node.
  using FieldFn = std::function<void(std::string_view key, const Node& value)>;

  // Text fields take any scalar as written; true when `out` was set.
  bool String(const Node& node, std::string& out);
  // Integers, and floats truncated toward zero as long as they fit.
  void Int(const Node& node, std::int64_t& out);
  void Bool(const Node& node, bool& out);
  // A duration text ("1h30m") or a number of nanoseconds.
  void Duration(const Node& node, std::chrono::nanoseconds& out);
  // A mapping into a record named `type_name` ("exporter.Config"): `field` gets each key and
  // value, and ignores keys it does not know. A null empties the record through `clear`.
  void Record(const Node& node, std::string_view type_name, const std::function<void()>& clear,
              const FieldFn& field);

  // The outcome once decoding has ended: the error that stopped it, or every type error under
  // "yaml: unmarshal errors:", or nothing.
  errors::Status Result() const;

 private:
  // Runs `decode` on the node an alias stands for (or the node itself), guarding against
  // aliases that contain themselves and against alias expansion that explodes.
  void Visit(const Node& node, const std::function<void(const Node&)>& decode);
  // Resolves a scalar; a failure stops decoding.
  std::optional<Resolved> Resolve(const Node& node);
  void Merge(const Node& node, std::string_view type_name, const std::function<void()>& clear,
             const FieldFn& field);
  void TypeError(const Node& node, std::string_view tag, std::string_view type_name);
  void Fail(errors::Error error);
  bool Failed() const { return failure_.has_value(); }
  void NumberInto(const Resolved& resolved, const Node& node, std::int64_t& out,
                  std::string_view type_name);

  errors::Status failure_;
  std::vector<std::string> type_errors_;
  std::set<const Node*> active_aliases_;
  int alias_depth_ = 0;
  long decode_count_ = 0;
  long alias_count_ = 0;
};

// The end-of-input error of a stream with no document: "EOF".
const errors::Error& ErrEOF();

// Parses `text` and hands the first document's root to `decode`. A text with no document
// decodes nothing and succeeds; a syntax error decodes nothing and fails.
using DecodeFn = std::function<void(Decoder& decoder, const Node& root)>;
errors::Status Unmarshal(std::string_view text, const DecodeFn& decode);

// As Unmarshal, for a stream: a text with no document gives ErrEOF().
errors::Status DecodeFirstDocument(std::string_view text, const DecodeFn& decode);

}  // namespace yaml
