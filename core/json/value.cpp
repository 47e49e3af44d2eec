/*
 * Builds, searches and compares JSON values held in one variant.
 */
#include "core/json/value.h"

namespace tavrin::core::json {

Value::Value(Elements elements) : data_(std::move(elements)) {}
Value::Value(Members members) : data_(std::move(members)) {}

Value Value::integer(std::int64_t n) { return Value(Number{std::to_string(n)}); }
Value Value::unsigned_integer(std::uint64_t n) { return Value(Number{std::to_string(n)}); }

const Value* Value::find(std::string_view key) const {
  if (const Members* members = object()) {
    for (const Member& m : *members) {
      if (m.key == key) return &m.value;
    }
  }
  return nullptr;
}

// Compares what is stored: the number literals 1.0 and 1.00 differ, and so do objects with the
// same members in another order.
bool Value::operator==(const Value& other) const { return data_ == other.data_; }

}  // namespace tavrin::core::json
