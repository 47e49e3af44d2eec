// Our debug form of values: `Name { field: value, ... }` for records,
// `Name(value)` for one-value variants, `"text"` for strings. Used by the
// errors' debug() and by test failure output; never shown to players.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tavrin::platform {

std::string debug_quote(std::string_view text);

// A name printed as it is, without quotes (enum values).
struct DebugRaw {
  std::string_view text;
};

inline std::string debug_value(DebugRaw v) { return std::string(v.text); }

inline std::string debug_value(std::string_view v) { return debug_quote(v); }
inline std::string debug_value(const std::string& v) { return debug_quote(v); }
inline std::string debug_value(const char* v) { return debug_quote(v); }
inline std::string debug_value(const std::filesystem::path& v) { return debug_quote(v.string()); }
inline std::string debug_value(bool v) { return v ? "true" : "false"; }
inline std::string debug_value(const Error& e) { return e.debug(); }
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string debug_value(T v) {
  return std::to_string(v);
}
template <typename T>
std::string debug_value(const std::optional<T>& v) {
  return v ? "Some(" + debug_value(*v) + ")" : "None";
}
template <typename T>
std::string debug_value(const std::vector<T>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + debug_value(v[i]);
  return out + "]";
}

// Builds `Name { a: 1, b: "x" }`, or just `Name` without fields.
class DebugRecord {
 public:
  explicit DebugRecord(std::string_view name) : out_(name) {}

  template <typename T>
  DebugRecord& field(std::string_view name, const T& value) {
    out_ += fields_ ? ", " : " { ";
    out_ += name;
    out_ += ": ";
    out_ += debug_value(value);
    ++fields_;
    return *this;
  }
  std::string finish() const { return fields_ ? out_ + " }" : out_; }

 private:
  std::string out_;
  int fields_ = 0;
};

// `Name(value)`, the form of a variant that wraps one value.
template <typename T>
std::string debug_tuple(std::string_view name, const T& value) {
  return std::string(name) + "(" + debug_value(value) + ")";
}

}  // namespace tavrin::platform
