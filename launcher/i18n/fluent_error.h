// What the Fluent runtime reports: syntax errors of a catalogue file, ids
// defined twice, and references that a message could not resolve. None of
// these stops anything by itself; the callers decide (a file with syntax
// errors is left out, a message with resolution errors is not shown).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.h"

namespace tavrin::launcher::i18n {

class FluentError final : public platform::VariantError<FluentError> {
 public:
  // A syntax error; the rest of the entry was skipped as junk. Lines and
  // columns count from 1, columns in bytes.
  struct Parse {
    std::size_t line;
    std::size_t column;
    std::string reason;
  };
  // An id bound a second time in one bundle; `kind` is "message" or "term".
  struct Overriding {
    std::string_view kind;
    std::string id;
  };
  struct UnknownVariable {
    std::string name;
  };
  struct UnknownMessage {
    std::string id;
  };
  struct UnknownTerm {
    std::string id;
  };
  struct UnknownAttribute {
    std::string id;
    std::string attribute;
  };
  // A message referenced for its value that only has attributes.
  struct NoValue {
    std::string id;
  };
  struct UnknownFunction {
    std::string name;
  };
  struct Cyclic {};
  // A pattern that expands into too many placeables (a reference bomb).
  struct TooManyPlaceables {};
  using Variant = std::variant<Parse, Overriding, UnknownVariable, UnknownMessage, UnknownTerm,
                               UnknownAttribute, NoValue, UnknownFunction, Cyclic, TooManyPlaceables>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> FluentError(T&& v) : value_(std::forward<T>(v)) {}
  const Variant& value() const { return value_; }

  std::string text() const override;
  std::string debug() const override;

 private:
  Variant value_;
};

}  // namespace tavrin::launcher::i18n
