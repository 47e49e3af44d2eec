// The JSON writer: compact or pretty text, keys in the order they are given.
//
// Compact has no white space at all. Pretty puts every member and element on
// its own line with a two-space indent, writes `"key": value`, keeps empty
// arrays and objects as [] and {}, and ends the text with one line feed (the
// layout of preferences.json and accounts.json).
//
// Strings are escaped as standard JSON writers do: `"` and `\` with a
// backslash, \b \f \n \r \t, every other byte below 0x20 as \u00xx (lower-case
// hex); everything else, "/" and non-ASCII included, as it is. Text that is not
// valid UTF-8 is written with U+FFFD in place of each invalid sequence, so the
// output is always valid JSON; a codec that must refuse such text instead
// (paths) calls fail().
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_error.h"
#include "core/json/value.h"

namespace tavrin::core::json {

enum class Layout { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact);

  void begin_object();
  void key(std::string_view name);  // then exactly one value
  void end_object();
  void begin_array();
  void end_array();

  void string(std::string_view text);
  void boolean(bool b);
  void null();
  void integer(std::int64_t n);
  void unsigned_integer(std::uint64_t n);
  // A number that is not finite has no JSON form and is written as null.
  void floating(double d);
  void value(const Value& v);

  // Marks the write as failed; the first message is kept. The text goes on
  // being written (lossily), so a caller that only wants text still gets it.
  void fail(std::string message);

  // The text (Pretty: with its final line feed), or the failure as a
  // JsonError without position.
  std::expected<std::string, JsonError> finish() &&;
  // The text even when a codec failed.
  std::string finish_text() &&;

 private:
  void before_value();
  void new_line();

  Layout layout_;
  std::string out_;
  struct Level {
    bool has_items = false;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
  std::string failure_;
};

}  // namespace tavrin::core::json
