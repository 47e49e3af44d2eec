/*
 * Turns a Fluent error into a string in two forms: a sentence for people and a structured debug
 * form that names the alternative and its fields. Both visit the stored variant with one handler
 * per alternative.
 */
#include "launcher/i18n/fluent_error.h"

#include <fmt/format.h>

#include "platform/debug_format.h"

namespace tavrin::launcher::i18n {

using platform::debug_tuple;
using platform::DebugRecord;
using platform::Overloaded;

std::string FluentError::text() const {
  // The visitor has no catch-all, so a new alternative of the variant does not compile until it
  // gets a handler here and in debug(). std::visit also needs one common return type, hence the
  // explicit std::string on the handlers that return a bare literal.
  return std::visit(
      Overloaded{
          [](const Parse& v) {
            return fmt::format("syntax error at line {} column {}: {}", v.line, v.column, v.reason);
          },
          [](const Overriding& v) { return fmt::format("{} \"{}\" is already defined", v.kind, v.id); },
          [](const UnknownVariable& v) { return fmt::format("unknown variable ${}", v.name); },
          [](const UnknownMessage& v) { return fmt::format("unknown message {}", v.id); },
          [](const UnknownTerm& v) { return fmt::format("unknown term -{}", v.id); },
          [](const UnknownAttribute& v) { return fmt::format("unknown attribute {}.{}", v.id, v.attribute); },
          [](const NoValue& v) { return fmt::format("message {} has no value", v.id); },
          [](const UnknownFunction& v) { return fmt::format("unknown function {}()", v.name); },
          [](const Cyclic&) -> std::string { return "cyclic reference"; },
          [](const TooManyPlaceables&) -> std::string { return "too many placeables"; },
      },
      value_);
}

std::string FluentError::debug() const {
  // The bundle tests compare these strings exactly, so names and field order matter: a message
  // bound twice gives Overriding { kind: "message", id: "brand" }. Term ids appear without the
  // leading "-", which only text() adds.
  return std::visit(
      Overloaded{
          [](const Parse& v) {
            return DebugRecord("Parse")
                .field("line", v.line)
                .field("column", v.column)
                .field("reason", v.reason)
                .finish();
          },
          [](const Overriding& v) {
            return DebugRecord("Overriding").field("kind", v.kind).field("id", v.id).finish();
          },
          [](const UnknownVariable& v) { return debug_tuple("UnknownVariable", v.name); },
          [](const UnknownMessage& v) { return debug_tuple("UnknownMessage", v.id); },
          [](const UnknownTerm& v) { return debug_tuple("UnknownTerm", v.id); },
          [](const UnknownAttribute& v) {
            return DebugRecord("UnknownAttribute").field("id", v.id).field("attribute", v.attribute).finish();
          },
          [](const NoValue& v) { return debug_tuple("NoValue", v.id); },
          [](const UnknownFunction& v) { return debug_tuple("UnknownFunction", v.name); },
          [](const Cyclic&) -> std::string { return "Cyclic"; },
          [](const TooManyPlaceables&) -> std::string { return "TooManyPlaceables"; },
      },
      value_);
}

}  // namespace tavrin::launcher::i18n
