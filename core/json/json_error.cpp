/*
 * Formats a JSON error for users and for logs, leaving out the position in the user text when
 * there is none.
 */
#include "core/json/json_error.h"

#include "platform/debug_format.h"

namespace tavrin::core::json {

JsonError::JsonError(Category category, std::string message, std::size_t line, std::size_t column)
    : category_(category), message_(std::move(message)), line_(line), column_(column) {}

std::string JsonError::text() const {
  if (line_ == 0) return message_;
  return message_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

std::string JsonError::debug() const {
  // Whatever is neither Syntax nor Data prints as Eof, so a new category needs its own branch
  // here.
  const char* category = category_ == Category::Syntax ? "Syntax"
                         : category_ == Category::Data ? "Data"
                                                       : "Eof";
  return platform::DebugRecord("JsonError")
      .field("category", platform::DebugRaw{category})
      .field("message", message_)
      .field("line", line_)
      .field("column", column_)
      .finish();
}

}  // namespace tavrin::core::json
