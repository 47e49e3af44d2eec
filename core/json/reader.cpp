/*
 * Reads JSON strictly from one text, step by step: a caller peeks at the next value, then reads it
 * as a wanted type, reads it as a Value tree or skips it. Objects and arrays are opened by a begin
 * call and walked with next_key or next_element until these report the end, each value being read
 * or skipped in between. The methods share the position pos_, and depth_ and first_ describe the
 * open levels. Errors are found by byte offset and converted to line and column. finish() comes
 * last and refuses leftover text.
 */
#include "core/json/reader.h"

#include <charconv>
#include <unordered_set>

#include "platform/utf8.h"

namespace tavrin::core::json {
namespace {

using Category = JsonError::Category;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes a string may hold as they are: printable ASCII except '"' and '\'.
constexpr std::array<bool, 256> plain_string_bytes = [] {
  std::array<bool, 256> plain{};
  // Starts at 0x20 because JSON forbids raw control characters below it. 0x7F passes as well, and
  // bytes from 0x80 on stay false so that they go through the UTF-8 check.
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// The cast matters where char is signed: a byte such as 0xC3 would otherwise be a negative index.
bool is_plain(char c) { return plain_string_bytes[static_cast<unsigned char>(c)]; }

// The value of a hex digit in either case, or -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Small objects are checked for repeated keys by a scan; large ones through a
// set, so a hostile object with many keys cannot make reading quadratic.
constexpr std::size_t scanned_member_count = 16;

}  // namespace

JsonError Reader::error_at(Category category, std::size_t offset, std::string message) const {
  offset = std::min(offset, text_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError(category, std::move(message), line, offset - line_start + 1);
}

JsonError Reader::syntax_error(std::size_t offset, std::string message) const {
  return error_at(Category::Syntax, offset, std::move(message));
}

JsonError Reader::data_error(std::size_t offset, std::string message) const {
  return error_at(Category::Data, offset, std::move(message));
}

// Placed at the end of the text, wherever the unfinished value began.
JsonError Reader::eof_error(std::string message) const {
  return error_at(Category::Eof, text_.size(), std::move(message));
}

JsonError Reader::invalid_type(std::size_t offset, std::string_view expected) const {
  // A malformed number is a syntax error first: it is no value of any type.
  if (offset < text_.size() && (text_[offset] == '-' || is_digit(text_[offset]))) {
    if (auto scan = scan_number(offset); !scan) return std::move(scan.error());
  }
  std::string message = "invalid type: ";
  message += found_at(offset);
  message += ", expected ";
  message += expected;
  return data_error(offset, std::move(message));
}

// Names the value at `offset` for a message. Only numbers are scanned further; the other kinds are
// told by their first byte, so a misspelt literal is still named after its first letter.
std::string_view Reader::found_at(std::size_t offset) const {
  if (offset >= text_.size()) return "end of input";
  switch (text_[offset]) {
    case 'n':
      return "null";
    case 't':
    case 'f':
      return "boolean";
    case '"':
      return "string";
    case '[':
      return "array";
    case '{':
      return "object";
    default:
      break;
  }
  if (auto scan = scan_number(offset)) return scan->integral ? "integer" : "floating point";
  return "invalid value";
}

void Reader::skip_white_space() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

// Skips white space and leaves pos_ on the first byte of the value, which the read methods and
// their error offsets rely on. The kind is judged by that byte alone: "nope" is reported as Null
// here and refused only by read_literal.
std::expected<Kind, JsonError> Reader::peek() {
  skip_white_space();
  if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a value"));
  switch (text_[pos_]) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      break;
  }
  if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::Number;
  return std::unexpected(syntax_error(pos_, "expected value"));
}

Result Reader::enter() {
  // The limit also bounds the recursion of read_value and skip_value, so deeply nested text cannot
  // exhaust the stack. Level 0 is outside any bracket, and the highest index used in first_ is
  // max_nesting_depth itself.
  if (depth_ == max_nesting_depth) return std::unexpected(syntax_error(pos_, "recursion limit exceeded"));
  ++depth_;
  first_[depth_] = true;
  ++pos_;  // the bracket
  return {};
}

Result Reader::begin_object() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::Object) return std::unexpected(invalid_type(pos_, "an object"));
  return enter();
}

Result Reader::begin_array() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::Array) return std::unexpected(invalid_type(pos_, "an array"));
  return enter();
}

// The byte that starts the next member or element of the open level, past
// its separating ',', or `close`, which ends the level and is consumed.
std::expected<char, JsonError> Reader::next_item(char close, std::string_view eof_message,
                                                 std::string_view comma_message) {
  skip_white_space();
  if (pos_ >= text_.size()) return std::unexpected(eof_error(std::string(eof_message)));
  char c = text_[pos_];
  // No comma is due before the first item. For "[,1]" the comma is returned as if it started an
  // element, and the read that follows refuses it with "expected value".
  if (first_[depth_]) {
    first_[depth_] = false;
  } else if (c != close) {
    if (c != ',') return std::unexpected(syntax_error(pos_, std::string(comma_message)));
    ++pos_;
    skip_white_space();
    if (pos_ >= text_.size()) return std::unexpected(eof_error(std::string(eof_message)));
    c = text_[pos_];
    // Only reached after a comma, so "[]" is accepted while "[1,]" is not.
    if (c == close) return std::unexpected(syntax_error(pos_, "trailing comma"));
  }
  if (c == close) {
    ++pos_;
    // The enclosing level needs no update: its first_ flag was cleared when the item that is now
    // closing began.
    --depth_;
  }
  return c;
}

// Returns the key with pos_ past the colon, or nullopt once the object is closed. The value must
// be read or skipped before the next call, which otherwise finds it where a comma should be. The
// name may be a view into scratch_, so copy it before reading another string.
std::expected<std::optional<Key>, JsonError> Reader::next_key() {
  auto c = next_item('}', "EOF while parsing an object", "expected `,` or `}`");
  if (!c) return std::unexpected(std::move(c.error()));
  if (*c == '}') return std::nullopt;
  if (*c != '"') return std::unexpected(syntax_error(pos_, "key must be a string"));
  // The offset of the opening quote is kept so that a complaint about the key can point at it
  // after pos_ has moved on.
  const std::size_t offset = pos_;
  auto name = scan_string();
  if (!name) return std::unexpected(std::move(name.error()));
  skip_white_space();
  if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing an object"));
  if (text_[pos_] != ':') return std::unexpected(syntax_error(pos_, "expected `:`"));
  ++pos_;
  return Key{*name, offset};
}

// True leaves pos_ on the first byte of an element, which the caller must consume; false means
// that the array is closed.
std::expected<bool, JsonError> Reader::next_element() {
  auto c = next_item(']', "EOF while parsing a list", "expected `,` or `]`");
  if (!c) return std::unexpected(std::move(c.error()));
  return *c != ']';
}

// Expects pos_ on the opening quote and moves it past the closing one only on success. A string
// without escapes is returned as a view of the text without copying; one with escapes is decoded
// into scratch_, and that view lasts only until the next string with an escape.
std::expected<std::string_view, JsonError> Reader::scan_string() {
  const std::size_t start = pos_ + 1;
  std::size_t i = start;
  bool escaped = false;
  for (;;) {
    const std::size_t run = i;
    while (i < text_.size() && is_plain(text_[i])) ++i;
    // Before the first escape nothing is copied, since the text itself can still serve as the
    // result.
    if (escaped) scratch_.append(text_, run, i - run);
    if (i >= text_.size()) return std::unexpected(eof_error("EOF while parsing a string"));
    const char c = text_[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      pos_ = i + 1;
      if (escaped) return std::string_view(scratch_);
      return text_.substr(start, i - start);
    }
    if (byte >= 0x80) {
      // A character beyond ASCII is checked and taken as a whole, so the plain run starts again at
      // a character boundary.
      const auto decoded = platform::decode_utf8(text_, i);
      if (!decoded) return std::unexpected(syntax_error(i, "invalid UTF-8 in string"));
      if (escaped) scratch_.append(text_, i, decoded->length);
      i += decoded->length;
      continue;
    }
    if (byte < 0x20) {
      return std::unexpected(
          syntax_error(i, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // A backslash: from here on the text is decoded into scratch_.
    if (!escaped) {
      // Takes over everything before the first backslash and replaces what an earlier string left
      // in scratch_. For a\nb this stores "a", the escape adds a line feed, and the next plain run
      // adds "b".
      scratch_.assign(text_, start, i - start);
      escaped = true;
    }
    if (i + 1 >= text_.size()) return std::unexpected(eof_error("EOF while parsing a string"));
    const std::size_t escape = i;
    switch (text_[i + 1]) {
      case '"':
        scratch_ += '"';
        break;
      case '\\':
        scratch_ += '\\';
        break;
      case '/':
        scratch_ += '/';
        break;
      case 'b':
        scratch_ += '\b';
        break;
      case 'f':
        scratch_ += '\f';
        break;
      case 'n':
        scratch_ += '\n';
        break;
      case 'r':
        scratch_ += '\r';
        break;
      case 't':
        scratch_ += '\t';
        break;
      case 'u': {
        // Four hex digits at `at`, or -1 (bad digit) / -2 (text ends).
        const auto hex4 = [&](std::size_t at) -> long {
          long value = 0;
          for (std::size_t k = at; k < at + 4; ++k) {
            if (k >= text_.size()) return -2;
            const int d = hex_digit(text_[k]);
            if (d < 0) return -1;
            value = value * 16 + d;
          }
          return value;
        };
        long cp = hex4(i + 2);
        if (cp == -2) return std::unexpected(eof_error("EOF while parsing a string"));
        if (cp == -1) return std::unexpected(syntax_error(escape, "invalid escape"));
        // Past the backslash, the u and the four digits. This case ends with its own continue, so
        // the step of 2 for the short escapes is not added.
        i += 6;
        // A low surrogate is valid only as the second half of a pair, and that half is consumed
        // further down.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return std::unexpected(syntax_error(escape, "lone surrogate in hex escape"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate must be followed by the escape of a low one.
          const auto at_is = [&](std::size_t k, char c) { return k >= text_.size() || text_[k] == c; };
          if (!at_is(i, '\\') || !at_is(i + 1, 'u')) {
            return std::unexpected(syntax_error(escape, "lone surrogate in hex escape"));
          }
          const long low = hex4(i + 2);
          if (low == -2) return std::unexpected(eof_error("EOF while parsing a string"));
          if (low == -1) return std::unexpected(syntax_error(i, "invalid escape"));
          if (low < 0xDC00 || low > 0xDFFF) {
            return std::unexpected(syntax_error(escape, "lone surrogate in hex escape"));
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        platform::append_utf8(scratch_, static_cast<char32_t>(cp));
        continue;
      }
      default:
        return std::unexpected(syntax_error(escape, "invalid escape"));
    }
    i += 2;
  }
}

// Checks the number grammar from `start` without moving pos_, so it can serve both reading and
// error messages. It stops at the first byte that does not belong to the number and leaves judging
// that byte to the next read.
std::expected<Reader::NumberScan, JsonError> Reader::scan_number(std::size_t start) const {
  NumberScan scan{start, false, true, 0, false};
  std::size_t i = start;
  const auto digit_at = [&](std::size_t k) { return k < text_.size() && is_digit(text_[k]); };
  if (i < text_.size() && text_[i] == '-') {
    scan.negative = true;
    ++i;
  }
  if (!digit_at(i)) return std::unexpected(syntax_error(start, "invalid number"));
  if (text_[i] == '0') {
    ++i;
    // Leading zeros are not JSON.
    if (digit_at(i)) return std::unexpected(syntax_error(start, "invalid number"));
  } else {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (; digit_at(i); ++i) {
      const auto d = static_cast<std::uint64_t>(text_[i] - '0');
      // Tests before multiplying, so the arithmetic cannot wrap. With magnitude
      // 1844674407370955161 a following 5 gives exactly the 64-bit maximum, while a 6 overflows.
      if (scan.magnitude > (max - d) / 10) {
        scan.overflow = true;
      } else if (!scan.overflow) {
        scan.magnitude = scan.magnitude * 10 + d;
      }
    }
  }
  if (i < text_.size() && text_[i] == '.') {
    ++i;
    if (!digit_at(i)) return std::unexpected(syntax_error(start, "invalid number"));
    while (digit_at(i)) ++i;
    scan.integral = false;
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    ++i;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (!digit_at(i)) return std::unexpected(syntax_error(start, "invalid number"));
    while (digit_at(i)) ++i;
    scan.integral = false;
  }
  // The integer part alone says nothing about the range of a fraction or exponent form;
  // read_double decides that.
  if (!scan.integral) scan.overflow = false;
  scan.end = i;
  return scan;
}

std::expected<Kind, JsonError> Reader::peek_number(std::string_view expected) {
  auto kind = peek();
  if (!kind) return kind;
  if (*kind != Kind::Number) return std::unexpected(invalid_type(pos_, expected));
  return kind;
}

// Reads an integer from 0 to `max`, so one method serves narrower types too: with max 255, 256 is
// out of range. Forms such as 1.0 and 1e3 are refused although their value is whole. pos_ moves
// only on success.
std::expected<std::uint64_t, JsonError> Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  if (auto kind = peek_number(expected); !kind) return std::unexpected(std::move(kind.error()));
  auto scan = scan_number(pos_);
  if (!scan) return std::unexpected(std::move(scan.error()));
  if (!scan->integral) return std::unexpected(invalid_type(pos_, expected));
  // "-0" is let through and reads as 0.
  if (scan->negative && (scan->overflow || scan->magnitude != 0)) {
    return std::unexpected(
        data_error(pos_, "invalid value: negative integer, expected " + std::string(expected)));
  }
  if (scan->overflow || scan->magnitude > max) {
    return std::unexpected(
        data_error(pos_, "invalid value: integer out of range, expected " + std::string(expected)));
  }
  pos_ = scan->end;
  return scan->magnitude;
}

// Meant for ranges with min <= 0 <= max, because a number is compared only with the limit on its
// own side of zero.
std::expected<std::int64_t, JsonError> Reader::read_signed(std::int64_t min, std::int64_t max,
                                                           std::string_view expected) {
  if (auto kind = peek_number(expected); !kind) return std::unexpected(std::move(kind.error()));
  auto scan = scan_number(pos_);
  if (!scan) return std::unexpected(std::move(scan.error()));
  if (!scan->integral) return std::unexpected(invalid_type(pos_, expected));
  // The magnitude of `min` is one more than that of `max`.
  const std::uint64_t limit =
      scan->negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  if (scan->overflow || scan->magnitude > limit) {
    return std::unexpected(
        data_error(pos_, "invalid value: integer out of range, expected " + std::string(expected)));
  }
  pos_ = scan->end;
  if (!scan->negative) return static_cast<std::int64_t>(scan->magnitude);
  // The magnitude of the smallest 64-bit value does not fit the signed type, so it cannot be cast
  // and negated like the others.
  if (scan->magnitude == limit) return min;
  return -static_cast<std::int64_t>(scan->magnitude);
}

std::expected<double, JsonError> Reader::read_double() {
  if (auto kind = peek_number("f64"); !kind) return std::unexpected(std::move(kind.error()));
  auto scan = scan_number(pos_);
  if (!scan) return std::unexpected(std::move(scan.error()));
  double value = 0;
  const char* first = text_.data() + pos_;
  const char* last = text_.data() + scan->end;
  // The scan has already enforced the JSON grammar, so from_chars only converts. It fails for a
  // value a double cannot hold, such as 1e999, and has to use up exactly the scanned bytes.
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) {
    return std::unexpected(data_error(pos_, "invalid value: number out of range, expected f64"));
  }
  pos_ = scan->end;
  return value;
}

Result Reader::read_literal(std::string_view literal) {
  const std::string_view rest = text_.substr(pos_);
  if (rest.starts_with(literal)) {
    pos_ += literal.size();
    return {};
  }
  // A text that ends within the literal, such as "tru", is cut short; "trux" is a syntax error.
  // What follows a complete literal is checked by the next read.
  if (literal.starts_with(rest)) return std::unexpected(eof_error("EOF while parsing a value"));
  return std::unexpected(syntax_error(pos_, "invalid literal"));
}

std::expected<std::string_view, JsonError> Reader::read_string_view() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::String) return std::unexpected(invalid_type(pos_, "a string"));
  return scan_string();
}

std::expected<std::string, JsonError> Reader::read_string() {
  auto view = read_string_view();
  if (!view) return std::unexpected(std::move(view.error()));
  return std::string(*view);
}

std::expected<bool, JsonError> Reader::read_bool() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::Bool) return std::unexpected(invalid_type(pos_, "a boolean"));
  const bool value = text_[pos_] == 't';
  if (auto r = read_literal(value ? "true" : "false"); !r) return std::unexpected(std::move(r.error()));
  return value;
}

Result Reader::read_null() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::Null) return std::unexpected(invalid_type(pos_, "null"));
  return read_literal("null");
}

// Builds the whole tree by calling itself for elements and members. The first error is passed up
// and what was built so far is dropped.
std::expected<Value, JsonError> Reader::read_value() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case Kind::Null:
      if (auto r = read_null(); !r) return std::unexpected(std::move(r.error()));
      return Value();
    case Kind::Bool: {
      auto b = read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      return Value(*b);
    }
    case Kind::Number: {
      auto scan = scan_number(pos_);
      if (!scan) return std::unexpected(std::move(scan.error()));
      // Numbers keep their source text, so large integers and long fractions lose no digits here.
      Value number(Value::Number{std::string(text_.substr(pos_, scan->end - pos_))});
      pos_ = scan->end;
      return number;
    }
    case Kind::String: {
      auto s = read_string();
      if (!s) return std::unexpected(std::move(s.error()));
      return Value(std::move(*s));
    }
    case Kind::Array: {
      if (auto r = begin_array(); !r) return std::unexpected(std::move(r.error()));
      Elements elements;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto element = read_value();
        if (!element) return element;
        elements.push_back(std::move(*element));
      }
      return Value(std::move(elements));
    }
    case Kind::Object:
      break;
  }
  if (auto r = begin_object(); !r) return std::unexpected(std::move(r.error()));
  Members members;
  std::unordered_set<std::string> keys;
  for (;;) {
    auto key = next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    // Copied at once, because reading the value below may overwrite scratch_, which the name may
    // point into.
    std::string name((*key)->name);
    bool repeated = false;
    if (members.size() < scanned_member_count) {
      for (const Member& m : members) repeated = repeated || m.key == name;
    } else {
      // Runs for the 17th key: the 16 earlier ones are put into the set, and from then on each
      // insert below keeps it in step with members.
      if (keys.empty()) {
        for (const Member& m : members) keys.insert(m.key);
      }
      repeated = !keys.insert(name).second;
    }
    // Refused before the value is read, and located at the repeated key itself.
    if (repeated) return std::unexpected(data_error((*key)->offset, "duplicate field `" + name + "`"));
    auto value = read_value();
    if (!value) return value;
    members.push_back(Member{std::move(name), std::move(*value)});
  }
  return Value(std::move(members));
}

// Checks the syntax like read_value, including escapes, UTF-8 and the nesting limit, but builds no
// tree and does not look for repeated keys.
Result Reader::skip_value() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case Kind::Null:
      return read_literal("null");
    case Kind::Bool: {
      auto b = read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      return {};
    }
    case Kind::Number: {
      auto scan = scan_number(pos_);
      if (!scan) return std::unexpected(std::move(scan.error()));
      pos_ = scan->end;
      return {};
    }
    case Kind::String: {
      auto s = scan_string();
      if (!s) return std::unexpected(std::move(s.error()));
      return {};
    }
    case Kind::Array: {
      if (auto r = begin_array(); !r) return r;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (auto r = skip_value(); !r) return r;
      }
    }
    case Kind::Object:
      break;
  }
  if (auto r = begin_object(); !r) return r;
  for (;;) {
    auto key = next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    if (auto r = skip_value(); !r) return r;
  }
}

// Only white space may follow the value. The read methods stop right behind what they consumed, so
// without this call any text after it would go unnoticed.
Result Reader::finish() {
  skip_white_space();
  if (pos_ < text_.size()) return std::unexpected(syntax_error(pos_, "trailing characters"));
  return {};
}

}  // namespace tavrin::core::json
