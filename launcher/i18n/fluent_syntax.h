// The Fluent syntax: the tree of one catalogue file and its parser.
//
// The parser takes the whole Fluent 1.0 syntax: messages and terms with
// attributes, comments, patterns over several lines, placeables with string
// and number literals, variable, message and term references, function calls
// and select expressions. It never fails as a whole: an entry with a syntax
// error is skipped up to the next line that can start an entry (junk), and
// the error is reported with its line and column; the other entries stand.
//
// Patterns come out ready to format: line ends are "\n", the indentation
// common to the pattern's continuation lines is removed, blank lines inside
// the pattern are kept, and blanks at its end are dropped. Comments carry no
// meaning at run time and are not kept.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "launcher/i18n/fluent_error.h"

namespace tavrin::launcher::i18n {

struct FluentExpression;
using FluentExpressionPtr = std::unique_ptr<FluentExpression>;

// Text (with its line ends) or a placeable, in source order.
using FluentPatternElement = std::variant<std::string, FluentExpressionPtr>;

struct FluentPattern {
  std::vector<FluentPatternElement> elements;
};

struct FluentStringLiteral {
  std::string value;  // escapes already decoded
};
struct FluentNumberLiteral {
  double value;
  int fraction_digits;  // as written: "1.50" keeps two
};
struct FluentVariableReference {
  std::string name;
};
struct FluentMessageReference {
  std::string id;
  std::string attribute;  // empty for the value
};
struct FluentCallArguments {
  std::vector<FluentExpressionPtr> positional;
  std::vector<std::pair<std::string, FluentExpressionPtr>> named;  // literals only
};
struct FluentTermReference {
  std::string id;  // without the leading "-"
  std::string attribute;
  std::optional<FluentCallArguments> arguments;
};
struct FluentFunctionReference {
  std::string name;
  FluentCallArguments arguments;
};
using FluentVariantKey = std::variant<std::string, FluentNumberLiteral>;
struct FluentVariant {
  FluentVariantKey key;
  FluentPattern value;
  bool is_default;
};
struct FluentSelectExpression {
  FluentExpressionPtr selector;
  std::vector<FluentVariant> variants;  // exactly one is the default
};
// `{ { $x } }`: a placeable used as an expression.
struct FluentInnerPlaceable {
  FluentExpressionPtr expression;
};

struct FluentExpression {
  std::variant<FluentStringLiteral, FluentNumberLiteral, FluentVariableReference, FluentMessageReference,
               FluentTermReference, FluentFunctionReference, FluentSelectExpression, FluentInnerPlaceable>
      value;
};

struct FluentAttribute {
  std::string id;
  FluentPattern value;
};

struct FluentMessage {
  std::string id;
  std::optional<FluentPattern> value;  // absent when it only has attributes
  std::vector<FluentAttribute> attributes;
};

struct FluentTerm {
  std::string id;  // without the leading "-"
  FluentPattern value;
  std::vector<FluentAttribute> attributes;
};

// The entries of one file, each kind in source order.
struct FluentResource {
  std::vector<FluentMessage> messages;
  std::vector<FluentTerm> terms;
};

struct FluentParseResult {
  FluentResource resource;
  std::vector<FluentError> errors;  // FluentError::Parse, one per junk entry
};

// Parses a whole file. Both "\n" and "\r\n" end a line.
FluentParseResult parse_fluent_resource(std::string_view source);

}  // namespace tavrin::launcher::i18n
