// The error of the strict JSON reader: what went wrong and where.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"

namespace tavrin::core::json {

class JsonError final : public platform::Error {
 public:
  enum class Category {
    Syntax,  // not JSON at all: a bad token, bad escape, trailing characters
    Data,    // valid JSON that does not fit the record: types, keys, limits
    Eof,     // the text ends inside a value
  };

  // `message` is the text without the position, e.g. "missing field `sub`".
  // Lines and columns count from 1; columns count bytes. A writer's error has
  // no position: line and column are 0 there.
  JsonError(Category category, std::string message, std::size_t line, std::size_t column);

  Category category() const { return category_; }
  const std::string& message() const { return message_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

  // "{message} at line {line} column {column}", or just the message when the
  // error has no position (line 0).
  std::string text() const override;
  std::string debug() const override;

 private:
  Category category_;
  std::string message_;
  std::size_t line_;
  std::size_t column_;
};

}  // namespace tavrin::core::json
