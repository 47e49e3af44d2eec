/*
 * Builds JSON text by appending to one string as calls arrive, with a stack of open arrays and
 * objects that records whether each already has items. Every value passes through before_value(),
 * which puts in the comma and line break an array element needs; key() does the same for object
 * members and sets a flag so that its value follows directly. Begin and end calls must pair up,
 * and a failure is only remembered, to be reported by finish().
 */
#include "core/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/utf8.h"

namespace tavrin::core::json {

namespace {

// Bytes written as they are: printable ASCII except '"' and '\'.
constexpr std::array<bool, 256> plain_bytes = [] {
  std::array<bool, 256> plain{};
  // The range takes in 0x7F as well, which JSON allows unescaped.
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Appends `text` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t run = i;
    while (i < text.size() && plain_bytes[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text, run, i - run);
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const auto decoded = platform::decode_utf8(text, i);
      if (!decoded) {
        out += platform::replacement_character_utf8;
        // Only one byte is skipped, so decoding resumes at the very next one. An encoded surrogate
        // such as ED A0 80 therefore becomes three replacement characters.
        ++i;
      } else {
        out.append(text, i, decoded->length);
        i += decoded->length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

}  // namespace

// Most records are short: one allocation usually holds the whole text.
constexpr std::size_t initial_capacity_bytes = 128;

Writer::Writer(Layout layout) : layout_(layout) { out_.reserve(initial_capacity_bytes); }

void Writer::new_line() {
  out_ += '\n';
  out_.append(2 * levels_.size(), ' ');
}

// Array elements need their separator; an object member's value follows its
// key directly.
void Writer::before_value() {
  // With no open level this is the root value, which takes no separator. After a key, key() has
  // already written the comma and the indent.
  if (levels_.empty() || after_key_) {
    after_key_ = false;
    return;
  }
  Level& level = levels_.back();
  if (level.has_items) out_ += ',';
  level.has_items = true;
  if (layout_ == Layout::Pretty) new_line();
}

void Writer::begin_object() {
  // Must come before the push, so that the comma and has_items go to the enclosing level and not
  // to the new one.
  before_value();
  out_ += '{';
  levels_.push_back({});
}

void Writer::key(std::string_view name) {
  // Needs an open object: back() on an empty stack is undefined.
  Level& level = levels_.back();
  if (level.has_items) out_ += ',';
  level.has_items = true;
  if (layout_ == Layout::Pretty) new_line();
  append_json_string(out_, name);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  const bool had_items = levels_.back().has_items;
  levels_.pop_back();
  // The level is popped first, so the closing brace lines up with the line that opened the object.
  // An empty object skips the line break and stays {}.
  if (had_items && layout_ == Layout::Pretty) new_line();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({});
}

void Writer::end_array() {
  const bool had_items = levels_.back().has_items;
  levels_.pop_back();
  if (had_items && layout_ == Layout::Pretty) new_line();
  out_ += ']';
}

void Writer::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::integer(std::int64_t n) {
  before_value();
  // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters
  // each.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  out_.append(buffer, end);
}

void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  out_.append(buffer, end);
}

void Writer::floating(double d) {
  // Tested before before_value(), because null() calls it too; a second call inside an array would
  // add a stray comma.
  if (!std::isfinite(d)) {
    null();
    return;
  }
  before_value();
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
  const std::string_view shortest(buffer, end - buffer);
  out_ += shortest;
  // Keep a whole double recognisable as a floating-point number.
  if (shortest.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      null();
      return;
    case Kind::Bool:
      boolean(*v.boolean());
      return;
    case Kind::Number:
      before_value();
      // The literal goes out unquoted and unchecked, so it must already be a valid JSON number.
      out_ += v.number()->literal;
      return;
    case Kind::String:
      string(*v.string());
      return;
    case Kind::Array:
      begin_array();
      for (const Value& element : *v.array()) value(element);
      end_array();
      return;
    case Kind::Object:
      begin_object();
      for (const Member& m : *v.object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      return;
  }
}

void Writer::fail(std::string message) {
  // An empty failure_ means success, so the message must not be empty.
  if (failure_.empty()) failure_ = std::move(message);
}

std::expected<std::string, JsonError> Writer::finish() && {
  if (!failure_.empty()) {
    return std::unexpected(JsonError(JsonError::Category::Data, std::move(failure_), 0, 0));
  }
  return std::move(*this).finish_text();
}

std::string Writer::finish_text() && {
  if (layout_ == Layout::Pretty) out_ += '\n';
  return std::move(out_);
}

}  // namespace tavrin::core::json
