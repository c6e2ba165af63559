// Error values: the whole message a user reads, built by wrapping ("prefix: " + inner).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace errors {

// Copies of an Error share their origin, so a fixed error made once (a sentinel) can be
// recognised by identity with Is(), whatever its text.
class Error {
 public:
  explicit Error(std::string message)
      : message_(std::make_shared<const std::string>(std::move(message))) {}

  const std::string& Message() const { return *message_; }
  bool Is(const Error& other) const { return message_ == other.message_; }

 private:
  std::shared_ptr<const std::string> message_;
};

// An optional error for operations with no result: absent means success.
using Status = std::optional<Error>;

// "prefix: inner message".
inline Error Wrap(std::string_view prefix, const Error& inner) {
  std::string text;
  text.reserve(prefix.size() + 2 + inner.Message().size());
  text.append(prefix).append(": ").append(inner.Message());
  return Error(std::move(text));
}

template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace errors

template <>
struct fmt::formatter<errors::Error> : fmt::formatter<std::string_view> {
  auto format(const errors::Error& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.Message(), ctx);
  }
};
