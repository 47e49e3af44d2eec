// A JSON value held as it was read, for payloads passed on unchanged and for
// records that keep the keys they do not know.
//
// Objects keep their members in the order met (the reader refuses a repeated
// key, so a member's key is unique). Numbers keep their literal text, so a
// value written back is the number that was read, digit for digit, whatever
// its size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::core::json {

// The kinds of JSON value.
enum class Kind { Null, Bool, Number, String, Array, Object };

struct Member;
class Value;
using Members = std::vector<Member>;
using Elements = std::vector<Value>;

class Value {
 public:
  // A number's literal text, as JSON writes it ("-12", "1.5e3").
  struct Number {
    std::string literal;
    bool operator==(const Number&) const = default;
  };

  // Defined below Member: a constructor's body needs every alternative complete.
  Value();  // null
  Value(std::nullptr_t);
  Value(bool b);
  Value(std::string text);
  Value(const char* text);
  Value(Elements elements);
  Value(Members members);
  Value(Number number);

  static Value integer(std::int64_t n);
  static Value unsigned_integer(std::uint64_t n);

  Kind kind() const { return static_cast<Kind>(data_.index()); }

  // The held value when it is of that kind, else nullptr.
  const bool* boolean() const { return std::get_if<bool>(&data_); }
  const Number* number() const { return std::get_if<Number>(&data_); }
  const std::string* string() const { return std::get_if<std::string>(&data_); }
  const Elements* array() const { return std::get_if<Elements>(&data_); }
  const Members* object() const { return std::get_if<Members>(&data_); }

  // The value of the object member `key`, or nullptr (also when not an object).
  const Value* find(std::string_view key) const;

  bool operator==(const Value& other) const;

 private:
  // Alternatives in the order of Kind.
  std::variant<std::nullptr_t, bool, Number, std::string, Elements, Members> data_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(std::string text) : data_(std::move(text)) {}
inline Value::Value(const char* text) : data_(std::string(text)) {}
inline Value::Value(Number number) : data_(std::move(number)) {}

}  // namespace tavrin::core::json
