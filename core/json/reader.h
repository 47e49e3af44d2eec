// The strict JSON pull reader, the bottom layer of every record reader.
//
// It reads one UTF-8 JSON text (RFC 8259) and refuses what looser readers let
// through: invalid UTF-8 and lone surrogate escapes, integers outside the
// target type (read exactly, never through a double; `1.0` and `1e9` are not
// integers), nesting deeper than 128 arrays and objects, and anything but
// white space after the value. Records are bound on top of it (record.h);
// use the reader directly only to write a Codec for a value type of your own.
//
// Every error is a JsonError with a line and a column (both from 1; columns
// count bytes). Where it points:
//   - a syntax error: the offending byte; running out of text: just past the
//     last byte; "recursion limit exceeded": the bracket that opens level 129;
//   - "invalid type", "invalid value", "unknown variant": the value's first byte;
//   - "duplicate field", "unknown field": the key's opening quote;
//   - "missing field": the closing brace (or bracket) of the record;
//     "invalid length": the first element too many;
//   - "trailing characters": the first byte after the value that is not
//     white space.
// No error text quotes a value taken from the input: "invalid type: {found},
// expected {expected}" names only the JSON type found (null, boolean, integer,
// floating point, string, array, object). Keys and variant names are named,
// as they identify what was wrong.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_error.h"
#include "core/json/value.h"

namespace tavrin::core::json {

using Result = std::expected<void, JsonError>;

// Arrays and objects may nest this deep; one level more is refused.
inline constexpr std::size_t max_nesting_depth = 128;

// An object key as read, with the offset of its opening quote.
struct Key {
  std::string_view name;
  std::size_t offset;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Byte offset of the next unread byte (after peek(): the value's first byte).
  std::size_t offset() const { return pos_; }

  // Skips white space and tells which kind of value comes next, without
  // consuming it.
  std::expected<Kind, JsonError> peek();

  // Objects: begin_object(), then next_key() until it gives nullopt; read the
  // value of each key before asking for the next one.
  Result begin_object();
  // The next key (its ':' consumed), or nullopt once the closing '}' is consumed.
  // The name stays valid until the next call on the reader.
  std::expected<std::optional<Key>, JsonError> next_key();

  // Arrays: begin_array(), then next_element() until it gives false; read one
  // value after each true.
  Result begin_array();
  std::expected<bool, JsonError> next_element();

  // The string's text; valid until the next call on the reader.
  std::expected<std::string_view, JsonError> read_string_view();
  std::expected<std::string, JsonError> read_string();
  std::expected<bool, JsonError> read_bool();
  Result read_null();
  // Any integer type. A fraction or an exponent is "invalid type: floating
  // point, expected u64"; below zero for an unsigned type "invalid value:
  // negative integer, expected u64"; past the type's range "invalid value:
  // integer out of range, expected u32" (-0 reads as 0).
  template <std::integral I>
  requires(!std::same_as<I, bool>) std::expected<I, JsonError> read_integer();
  // Any JSON number; a number whose size no double can hold is refused.
  std::expected<double, JsonError> read_double();
  // The next value whole, of any kind.
  std::expected<Value, JsonError> read_value();
  Result skip_value();

  // Only white space may follow the value.
  Result finish();

  // A place in the text to come back to, to read a value a second way (a
  // tagged record whose tag comes last, a value of several possible forms).
  // Take it where a value starts; rewinding also undoes the nesting of a read
  // that failed halfway.
  struct Mark {
    std::size_t offset;
    std::size_t depth;
  };
  Mark mark() const { return {pos_, depth_}; }
  void rewind(Mark mark) {
    pos_ = mark.offset;
    depth_ = mark.depth;
  }

  // Errors at a byte offset of this text, for codecs of custom types.
  JsonError syntax_error(std::size_t offset, std::string message) const;
  JsonError data_error(std::size_t offset, std::string message) const;
  // "invalid type: {JSON type at offset}, expected {expected}".
  JsonError invalid_type(std::size_t offset, std::string_view expected) const;

 private:
  struct NumberScan {
    std::size_t end;
    bool negative;
    bool integral;            // neither fraction nor exponent
    std::uint64_t magnitude;  // of an integral number that fits
    bool overflow;            // integral, but its magnitude exceeds 64 bits
  };

  JsonError error_at(JsonError::Category category, std::size_t offset, std::string message) const;
  JsonError eof_error(std::string message) const;
  void skip_white_space();
  std::expected<NumberScan, JsonError> scan_number(std::size_t start) const;
  std::expected<std::string_view, JsonError> scan_string();
  std::expected<std::uint64_t, JsonError> read_unsigned(std::uint64_t max, std::string_view expected);
  std::expected<std::int64_t, JsonError> read_signed(std::int64_t min, std::int64_t max,
                                                     std::string_view expected);
  std::expected<Kind, JsonError> peek_number(std::string_view expected);
  Result enter();
  std::expected<char, JsonError> next_item(char close, std::string_view eof_message,
                                           std::string_view comma_message);
  Result read_literal(std::string_view literal);
  std::string_view found_at(std::size_t offset) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // Per open level: no member or element read yet.
  std::array<bool, max_nesting_depth + 1> first_{};
  // Decoded text of a string with escapes.
  std::string scratch_;
};

// "u8", "i64" and so on: the type an integer error says was expected.
template <std::integral I>
constexpr std::string_view integer_type_name() {
  constexpr bool is_signed = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1:
      return is_signed ? "i8" : "u8";
    case 2:
      return is_signed ? "i16" : "u16";
    case 4:
      return is_signed ? "i32" : "u32";
    default:
      return is_signed ? "i64" : "u64";
  }
}

template <std::integral I>
requires(!std::same_as<I, bool>) std::expected<I, JsonError> Reader::read_integer() {
  if constexpr (std::is_signed_v<I>) {
    auto n =
        read_signed(std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), integer_type_name<I>());
    if (!n) return std::unexpected(std::move(n.error()));
    return static_cast<I>(*n);
  } else {
    auto n = read_unsigned(std::numeric_limits<I>::max(), integer_type_name<I>());
    if (!n) return std::unexpected(std::move(n.error()));
    return static_cast<I>(*n);
  }
}

}  // namespace tavrin::core::json
