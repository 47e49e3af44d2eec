/*
 * Parses Fluent source into messages and terms by recursive descent, and collects a syntax error
 * for each entry it has to skip. Line ends are normalised first, then one cursor moves over the
 * text while entries call patterns, patterns call placeables, and placeables call expressions,
 * whose variants hold patterns again. A failure travels up as an unexpected value to the entry
 * loop, which records it and resumes at the next line that looks like an entry. Patterns are
 * gathered as raw pieces first, because the indentation to strip is known only after their last
 * line.
 */
#include "launcher/i18n/fluent_syntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>

#include "platform/utf8.h"

namespace tavrin::launcher::i18n {
namespace {

// Deeper nesting than this is refused, so a hostile file cannot exhaust the stack.
constexpr std::size_t max_nesting_depth = 64;

// Holds just a byte offset into the normalised text; parse_error works out the line and column
// once the failure has reached the entry loop.
struct Failure {
  std::size_t pos;
  std::string reason;
};

template <typename T>
using Parsed = std::expected<T, Failure>;

bool is_id_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_id_char(int c) { return is_id_start(c) || is_digit(c) || c == '_' || c == '-'; }

std::string normalise_line_ends(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Only the "\r" of a "\r\n" pair is dropped, and a lone "\r" stays as text. The rest of the
    // parser can therefore test for "\n" alone.
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    out += source[i];
  }
  return out;
}

// A pattern piece before dedentation: text, a placeable, or the line break
// and indentation in front of a continuation line.
struct Piece {
  // Indent is kept apart from Text because only indentation may be shortened by dedent; blanks
  // inside a line belong to the text.
  enum class Kind { Text, Indent, Placeable } kind;
  std::string text;
  FluentExpressionPtr placeable;
};

// Methods share the cursor pos_. On failure they leave it where the problem was found, which
// skip_junk relies on; a method that looks ahead and finds nothing puts it back itself. An
// instance is good for one run().
class Parser {
 public:
  explicit Parser(std::string source) : s_(std::move(source)) {}

  FluentParseResult run() {
    FluentParseResult result;
    skip_blank_block();
    while (!at_end()) {
      // Remembered so that skip_junk can tell whether the failure lies on a later line than the
      // entry's start. An entry that fails to parse adds nothing to the resource, and entries
      // already stored stay.
      const std::size_t entry_start = pos_;
      auto entry = parse_entry(result.resource);
      if (entry) entry = expect_line_end();
      if (!entry) {
        result.errors.push_back(parse_error(entry.error()));
        skip_junk(entry_start);
      }
      skip_blank_block();
    }
    return result;
  }

 private:
  // ---- characters

  bool at_end() const { return pos_ >= s_.size(); }
  // The cast keeps bytes of 0x80 and above positive, so a 0xFF byte in the text cannot be mistaken
  // for the -1 that marks the end.
  int at(std::size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : -1; }
  int cur() const { return at(pos_); }

  std::unexpected<Failure> fail(std::string reason) const {
    return std::unexpected(Failure{pos_, std::move(reason)});
  }

  Parsed<void> expect(char c) {
    if (cur() != static_cast<unsigned char>(c)) return fail(std::string("expected \"") + c + "\"");
    ++pos_;
    return {};
  }

  Parsed<void> expect_line_end() {
    if (at_end()) return {};
    if (cur() == '\n') {
      ++pos_;
      return {};
    }
    return fail("expected a line end");
  }

  std::size_t skip_blank_inline() {
    const std::size_t start = pos_;
    while (cur() == ' ') ++pos_;
    return pos_ - start;
  }

  void skip_blank() {
    while (cur() == ' ' || cur() == '\n') ++pos_;
  }

  // Skips whole blank lines; stops at the start of the first line that holds
  // something, and gives the line ends it passed.
  std::size_t skip_blank_block() {
    std::size_t lines = 0;
    for (;;) {
      const std::size_t line_start = pos_;
      skip_blank_inline();
      if (cur() == '\n') {
        ++pos_;
        ++lines;
        continue;
      }
      // Going back to the line start leaves the indentation unread, so that callers can measure
      // it. At the end of the text there is no such line, and trailing blanks stay consumed.
      if (!at_end()) pos_ = line_start;
      return lines;
    }
  }

  // At the start of a line: does it continue the pattern above it? Indented
  // text does, unless it starts like a variant or an attribute, or closes a
  // placeable; a placeable continues it even without indentation.
  bool is_value_continuation() const {
    std::size_t i = pos_;
    while (at(i) == ' ') ++i;
    const int c = at(i);
    if (c == '{') return true;
    // No blanks passed means the line starts in column 1 and belongs to a new entry. This only
    // looks ahead; pos_ stays at the line start.
    if (i == pos_ || c == -1) return false;
    return c != '}' && c != '.' && c != '[' && c != '*';
  }

  // Failures come in file order, so the line count carries on from the last
  // one instead of rescanning the file from its start for each.
  FluentError parse_error(const Failure& failure) {
    const std::size_t end = std::min(failure.pos, s_.size());
    // A failure before the last counted position would make the range below run backwards, so
    // counting starts over from the top.
    if (end < counted_to_) {
      counted_to_ = 0;
      counted_lines_ = 0;
    }
    counted_lines_ += static_cast<std::size_t>(std::count(s_.begin() + counted_to_, s_.begin() + end, '\n'));
    counted_to_ = end;
    // The search starts one byte before the failure, so a failure at a line end still belongs to
    // the line it ends. With a "\n" at offset 5 and a failure at offset 7, the column is 7 - 5 =
    // 2.
    const std::size_t line_start = end == 0 ? std::string::npos : s_.rfind('\n', end - 1);
    const std::size_t column = line_start == std::string::npos ? end + 1 : end - line_start;
    return FluentError::Parse{1 + counted_lines_, column, failure.reason};
  }

  // Moves past the broken entry to the next line that starts like an entry
  // (a letter, "-" or "#"). When the failure lies on a later line than the
  // entry's start, that line may itself start the next entry.
  void skip_junk(std::size_t entry_start) {
    // For "a =\nb = x" the failure is at the "\n" itself, offset 3. The search includes that byte,
    // the loop below steps over it, sees "b" and stops, so b is parsed as the next entry. The min
    // keeps the search inside the text when the failure is at its end.
    const std::size_t last_line_end =
        pos_ == 0 ? std::string::npos : s_.rfind('\n', std::min(pos_, s_.size() - 1));
    if (last_line_end != std::string::npos && last_line_end > entry_start) pos_ = last_line_end;
    while (!at_end()) {
      if (cur() != '\n') {
        ++pos_;
        continue;
      }
      ++pos_;
      const int first = cur();
      if (is_id_start(first) || first == '-' || first == '#') break;
    }
  }

  // ---- entries

  Parsed<void> parse_entry(FluentResource& resource) {
    // Comments are checked and then dropped; nothing of them reaches the resource.
    if (cur() == '#') return parse_comment();
    if (cur() == '-') {
      auto term = parse_term();
      if (!term) return std::unexpected(term.error());
      resource.terms.push_back(std::move(*term));
      return {};
    }
    if (is_id_start(cur())) {
      auto message = parse_message();
      if (!message) return std::unexpected(message.error());
      resource.messages.push_back(std::move(*message));
      return {};
    }
    return fail("expected an entry start");
  }

  // "#", "##" or "###", then a blank and the text, or nothing.
  Parsed<void> parse_comment() {
    // At most three "#" are taken, so a fourth one fails at the blank expected next. The line end
    // is left for run() to consume.
    for (int level = 0; level < 3 && cur() == '#'; ++level) ++pos_;
    if (at_end() || cur() == '\n') return {};
    if (auto blank = expect(' '); !blank) return blank;
    while (!at_end() && cur() != '\n') ++pos_;
    return {};
  }

  // "identifier =" and the pattern after it, which may be missing: the start
  // of every message, term and attribute.
  struct Definition {
    std::string id;
    std::optional<FluentPattern> value;
  };

  Parsed<Definition> parse_definition() {
    auto id = parse_identifier();
    if (!id) return std::unexpected(id.error());
    skip_blank_inline();
    if (auto eq = expect('='); !eq) return std::unexpected(eq.error());
    // Every definition starts at nesting depth 0, since messages, terms and attributes do not nest
    // in each other.
    auto value = maybe_pattern(0);
    if (!value) return std::unexpected(value.error());
    return Definition{std::move(*id), std::move(*value)};
  }

  Parsed<FluentMessage> parse_message() {
    auto definition = parse_definition();
    if (!definition) return std::unexpected(definition.error());
    FluentMessage message;
    message.id = std::move(definition->id);
    message.value = std::move(definition->value);
    auto attributes = parse_attributes();
    if (!attributes) return std::unexpected(attributes.error());
    message.attributes = std::move(*attributes);
    // This has to wait until the attributes are parsed: a message without a value is valid if it
    // has at least one attribute. A term needs its value regardless.
    if (!message.value && message.attributes.empty()) {
      return fail("expected message \"" + message.id + "\" to have a value or attributes");
    }
    return message;
  }

  Parsed<FluentTerm> parse_term() {
    ++pos_;  // "-"
    auto definition = parse_definition();
    if (!definition) return std::unexpected(definition.error());
    if (!definition->value) return fail("expected term \"-" + definition->id + "\" to have a value");
    FluentTerm term;
    term.id = std::move(definition->id);
    term.value = std::move(*definition->value);
    auto attributes = parse_attributes();
    if (!attributes) return std::unexpected(attributes.error());
    term.attributes = std::move(*attributes);
    return term;
  }

  Parsed<std::vector<FluentAttribute>> parse_attributes() {
    std::vector<FluentAttribute> attributes;
    for (;;) {
      // Looking for "." may cross several line ends. When none follows, the cursor returns to the
      // end of the last value, because run() still expects a line end there and would otherwise
      // fail on the next entry's first letter.
      const std::size_t before = pos_;
      skip_blank();
      if (cur() != '.') {
        pos_ = before;
        return attributes;
      }
      ++pos_;
      auto definition = parse_definition();
      if (!definition) return std::unexpected(definition.error());
      // An attribute without text is refused here, although parse_definition accepts a missing
      // value.
      if (!definition->value) return fail("expected a value");
      attributes.push_back(FluentAttribute{std::move(definition->id), std::move(*definition->value)});
    }
  }

  Parsed<std::string> parse_identifier() {
    const std::size_t start = pos_;
    if (!is_id_start(cur())) return fail("expected an identifier");
    while (is_id_char(cur())) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // ---- patterns

  // The value after "=" or after a variant key: on the same line, or
  // starting on an indented line below; none when neither holds text.
  Parsed<std::optional<FluentPattern>> maybe_pattern(std::size_t depth) {
    skip_blank_inline();
    if (!at_end() && cur() != '\n') {
      auto pattern = parse_pattern(false, depth);
      if (!pattern) return std::unexpected(pattern.error());
      return std::optional<FluentPattern>(std::move(*pattern));
    }
    // If the lines below do not continue the value, the cursor goes back to this line end. The
    // caller needs it to finish the entry or variant, or to look for attributes.
    const std::size_t before = pos_;
    skip_blank_block();
    if (!at_end() && is_value_continuation()) {
      auto pattern = parse_pattern(true, depth);
      if (!pattern) return std::unexpected(pattern.error());
      return std::optional<FluentPattern>(std::move(*pattern));
    }
    pos_ = before;
    return std::optional<FluentPattern>();
  }

  // `block`: the pattern starts at the beginning of an indented line, whose
  // indentation then counts for the common indentation too.
  Parsed<FluentPattern> parse_pattern(bool block, std::size_t depth) {
    std::vector<Piece> pieces;
    // Lowered by each indented line. If there is none, it keeps this maximum, but then there is no
    // Indent piece either and dedent does not subtract it.
    std::size_t common_indent = std::numeric_limits<std::size_t>::max();
    if (block) {
      const std::size_t indent = skip_blank_inline();
      pieces.push_back(Piece{Piece::Kind::Indent, std::string(indent, ' '), nullptr});
      common_indent = indent;
    }
    while (!at_end()) {
      const int c = cur();
      if (c == '\n') {
        const std::size_t line_end = pos_;
        const std::size_t blank_lines = skip_blank_block();
        if (!at_end() && is_value_continuation()) {
          const std::size_t indent = skip_blank_inline();
          common_indent = std::min(common_indent, indent);
          // The piece holds the line ends first and the blanks last, so dedent can shorten it from
          // the back. One blank line between two text lines gives two "\n" here.
          pieces.push_back(
              Piece{Piece::Kind::Indent, std::string(blank_lines, '\n') + std::string(indent, ' '), nullptr});
          continue;
        }
        // The line end is not part of the pattern; it is given back because entries and variants
        // check for it after their value.
        pos_ = line_end;
        break;
      }
      if (c == '{') {
        auto placeable = parse_placeable(depth);
        if (!placeable) return std::unexpected(placeable.error());
        pieces.push_back(Piece{Piece::Kind::Placeable, {}, std::move(*placeable)});
        continue;
      }
      // A variant's text also ends up here when the closing "}" of its select expression stands on
      // the same line, so that brace has to go on a line below.
      if (c == '}') return fail("unbalanced \"}\" in text");
      const std::size_t start = pos_;
      while (!at_end() && cur() != '{' && cur() != '}' && cur() != '\n') ++pos_;
      pieces.push_back(Piece{Piece::Kind::Text, s_.substr(start, pos_ - start), nullptr});
    }
    return dedent(std::move(pieces), common_indent);
  }

  // Joins the pieces into alternating text and placeables, taking the common indentation off each
  // line. Lines indented by 4 and 6 blanks have 4 in common: the second line's piece is "\n" and 6
  // blanks, 7 bytes, and is cut to 3, so the text becomes "a\n  b".
  static FluentPattern dedent(std::vector<Piece> pieces, std::size_t common_indent) {
    FluentPattern pattern;
    auto& out = pattern.elements;
    for (auto& piece : pieces) {
      if (piece.kind == Piece::Kind::Placeable) {
        out.emplace_back(std::move(piece.placeable));
        continue;
      }
      if (piece.kind == Piece::Kind::Indent) {
        // Every indent piece ends in at least `common_indent` blanks.
        piece.text.resize(piece.text.size() - common_indent);
        if (piece.text.empty()) continue;
      }
      // Neighbouring text is merged, so that a text of several lines is a single element as long
      // as no placeable divides it.
      if (!out.empty() && std::holds_alternative<std::string>(out.back())) {
        std::get<std::string>(out.back()) += piece.text;
      } else {
        out.emplace_back(std::move(piece.text));
      }
    }
    if (!out.empty() && std::holds_alternative<std::string>(out.back())) {
      auto& last = std::get<std::string>(out.back());
      // Trailing blanks and line ends go only from the very end of the pattern; those before a
      // placeable stay. If nothing else is left, find_last_not_of gives npos, adding 1 wraps to 0,
      // and the whole string is erased.
      last.erase(last.find_last_not_of(" \n") + 1);
      if (last.empty()) out.pop_back();
    }
    return pattern;
  }

  // ---- expressions

  Parsed<FluentExpressionPtr> parse_placeable(std::size_t depth) {
    // Depth starts at 0 and grows by one per placeable, so 64 may be nested and the 65th is
    // refused. Calls raise the same counter, which bounds the recursion through both together.
    if (depth >= max_nesting_depth) return fail("placeables are nested too deeply");
    if (auto open = expect('{'); !open) return std::unexpected(open.error());
    skip_blank();
    auto expression = parse_expression(depth + 1);
    if (!expression) return expression;
    if (auto close = expect('}'); !close) return std::unexpected(close.error());
    return expression;
  }

  static FluentExpressionPtr make(auto value) {
    return std::make_unique<FluentExpression>(FluentExpression{std::move(value)});
  }

  Parsed<FluentExpressionPtr> parse_expression(std::size_t depth) {
    auto selector = parse_inline_expression(depth);
    if (!selector) return selector;
    skip_blank();
    // Refers into the node that selector owns, so it may be read only until selector is moved into
    // the select expression.
    const auto& node = (*selector)->value;
    if (cur() == '-' && at(pos_ + 1) == '>') {
      // What may select is limited: variables, literals, function calls and term attributes pass,
      // while messages, their attributes, whole terms and nested placeables are refused.
      if (const auto* message = std::get_if<FluentMessageReference>(&node)) {
        return fail(message->attribute.empty() ? "message references cannot be used as selectors"
                                               : "attributes of messages cannot be used as selectors");
      }
      if (const auto* term = std::get_if<FluentTermReference>(&node); term && term->attribute.empty()) {
        return fail("terms cannot be used as selectors");
      }
      if (std::holds_alternative<FluentInnerPlaceable>(node))
        return fail("expected a simple expression as selector");
      pos_ += 2;
      skip_blank_inline();
      if (auto end = expect_line_end(); !end) return std::unexpected(end.error());
      auto variants = parse_variants(depth);
      if (!variants) return std::unexpected(variants.error());
      return make(FluentSelectExpression{std::move(*selector), std::move(*variants)});
    }
    // With no "->" after it, the expression is written out as it is. A term's attribute can be
    // selected on but not printed, so "{ -game.short }" is refused while "{ -game.short -> ... }"
    // is accepted.
    if (const auto* term = std::get_if<FluentTermReference>(&node); term && !term->attribute.empty()) {
      return fail("attributes of terms cannot be used as placeables");
    }
    return selector;
  }

  Parsed<std::vector<FluentVariant>> parse_variants(std::size_t depth) {
    std::vector<FluentVariant> variants;
    bool has_default = false;
    skip_blank();
    // A line that starts with neither "[" nor "*" ends the list. It should hold the closing "}",
    // which parse_placeable checks.
    while (cur() == '[' || cur() == '*') {
      FluentVariant variant{std::string(), FluentPattern{}, false};
      if (cur() == '*') {
        if (has_default) return fail("only one variant can be marked as default (*)");
        ++pos_;
        variant.is_default = has_default = true;
      }
      if (auto open = expect('['); !open) return std::unexpected(open.error());
      skip_blank();
      // A key starting with a digit or "-" is read as a number, and everything else must be an
      // identifier. Plural categories such as "one" are therefore stored as plain names.
      if (is_digit(cur()) || cur() == '-') {
        auto number = parse_number();
        if (!number) return std::unexpected(number.error());
        variant.key = *number;
      } else {
        auto id = parse_identifier();
        if (!id) return std::unexpected(id.error());
        variant.key = std::move(*id);
      }
      skip_blank();
      if (auto close = expect(']'); !close) return std::unexpected(close.error());
      // Passes the depth on, so placeables inside a variant count as nested in the select
      // expression.
      auto value = maybe_pattern(depth);
      if (!value) return std::unexpected(value.error());
      if (!*value) return fail("expected a value");
      variant.value = std::move(**value);
      variants.push_back(std::move(variant));
      if (auto end = expect_line_end(); !end) return std::unexpected(end.error());
      skip_blank();
    }
    if (variants.empty()) return fail("expected at least one variant after \"->\"");
    // The resolver falls back to the default variant when no key matches, so a list without one is
    // refused while parsing.
    if (!has_default) return fail("expected one of the variants to be marked as default (*)");
    return variants;
  }

  Parsed<FluentExpressionPtr> parse_inline_expression(std::size_t depth) {
    const int c = cur();
    if (c == '{') {
      auto inner = parse_placeable(depth);
      if (!inner) return inner;
      return make(FluentInnerPlaceable{std::move(*inner)});
    }
    // "-" begins both negative numbers and term references; the character after it decides. "-3"
    // is a number and "-game" is a term.
    if (is_digit(c) || (c == '-' && is_digit(at(pos_ + 1)))) {
      auto number = parse_number();
      if (!number) return std::unexpected(number.error());
      return make(*number);
    }
    if (c == '"') {
      auto text = parse_string();
      if (!text) return std::unexpected(text.error());
      return make(FluentStringLiteral{std::move(*text)});
    }
    if (c == '$') {
      ++pos_;
      auto name = parse_identifier();
      if (!name) return std::unexpected(name.error());
      return make(FluentVariableReference{std::move(*name)});
    }
    if (c == '-') {
      ++pos_;
      FluentTermReference term;
      auto id = parse_identifier();
      if (!id) return std::unexpected(id.error());
      term.id = std::move(*id);
      if (auto attribute = parse_attribute_accessor(); !attribute) {
        return std::unexpected(attribute.error());
      } else {
        term.attribute = std::move(*attribute);
      }
      // Blanks and line ends may stand before "(". Without a "(", the cursor returns to just after
      // the term, so this look ahead consumes nothing.
      const std::size_t before = pos_;
      skip_blank();
      if (cur() == '(') {
        auto arguments = parse_call_arguments(depth);
        if (!arguments) return std::unexpected(arguments.error());
        term.arguments = std::move(*arguments);
      } else {
        pos_ = before;
      }
      return make(std::move(term));
    }
    if (is_id_start(c)) {
      auto id = parse_identifier();
      if (!id) return std::unexpected(id.error());
      const std::size_t before = pos_;
      skip_blank();
      if (cur() == '(') {
        // Only the "(" tells a function from a message, so the upper-case rule can be checked only
        // now. "NUMBER" without "(" is an ordinary message reference.
        const bool upper = std::all_of(id->begin(), id->end(), [](char ch) {
          return (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_' || ch == '-';
        });
        if (!upper) return fail("a function name must be upper-case");
        auto arguments = parse_call_arguments(depth);
        if (!arguments) return std::unexpected(arguments.error());
        return make(FluentFunctionReference{std::move(*id), std::move(*arguments)});
      }
      // Back to just after the id, because the "." of an attribute must follow it without a blank.
      pos_ = before;
      auto attribute = parse_attribute_accessor();
      if (!attribute) return std::unexpected(attribute.error());
      return make(FluentMessageReference{std::move(*id), std::move(*attribute)});
    }
    return fail("expected an inline expression");
  }

  Parsed<std::string> parse_attribute_accessor() {
    if (cur() != '.') return std::string();
    ++pos_;
    return parse_identifier();
  }

  Parsed<FluentCallArguments> parse_call_arguments(std::size_t depth) {
    if (depth >= max_nesting_depth) return fail("calls are nested too deeply");
    ++depth;
    FluentCallArguments arguments;
    ++pos_;  // "("
    skip_blank();
    // Checking for ")" at the top accepts an empty list and a comma before the closing bracket. At
    // the end of the text, parse_inline_expression fails, so the loop cannot spin.
    while (cur() != ')') {
      auto argument = parse_inline_expression(depth);
      if (!argument) return std::unexpected(argument.error());
      skip_blank();
      // A named argument's name is first parsed as an inline expression and so arrives as a
      // message reference without an attribute. A ":" after it turns it into a name: in "case:
      // \"of\"" the id "case" becomes the key.
      const auto* reference = std::get_if<FluentMessageReference>(&(*argument)->value);
      if (cur() == ':') {
        if (!reference || !reference->attribute.empty()) return fail("expected a plain name before \":\"");
        ++pos_;
        skip_blank();
        auto value = parse_inline_expression(depth);
        if (!value) return std::unexpected(value.error());
        const auto& node = (*value)->value;
        if (!std::holds_alternative<FluentStringLiteral>(node) &&
            !std::holds_alternative<FluentNumberLiteral>(node)) {
          return fail("a named argument takes a string or number literal");
        }
        for (const auto& [name, unused] : arguments.named) {
          if (name == reference->id) return fail("the argument \"" + name + "\" is named twice");
        }
        arguments.named.emplace_back(reference->id, std::move(*value));
      } else {
        if (!arguments.named.empty()) return fail("positional arguments must come before named ones");
        arguments.positional.push_back(std::move(*argument));
      }
      skip_blank();
      if (cur() == ',') {
        ++pos_;
        skip_blank();
      } else if (cur() != ')') {
        return fail("expected \",\" or \")\"");
      }
    }
    ++pos_;  // ")"
    return arguments;
  }

  Parsed<FluentNumberLiteral> parse_number() {
    const std::size_t start = pos_;
    if (cur() == '-') ++pos_;
    if (!is_digit(cur())) return fail("expected a digit");
    while (is_digit(cur())) ++pos_;
    // Counts the decimals as written, which the double cannot keep: "1.50" gives the value 1.5
    // with 2 fraction digits, and "3" gives 0.
    int fraction_digits = 0;
    if (cur() == '.') {
      ++pos_;
      if (!is_digit(cur())) return fail("expected a digit");
      while (is_digit(cur())) {
        ++pos_;
        ++fraction_digits;
      }
    }
    double value = 0;
    const char* first = s_.data() + start;
    const auto [end, ec] = std::from_chars(first, s_.data() + pos_, value);
    // Only a literal too large for a double fails here; it saturates.
    if (ec == std::errc::result_out_of_range) value = s_[start] == '-' ? -HUGE_VAL : HUGE_VAL;
    return FluentNumberLiteral{value, fraction_digits};
  }

  Parsed<std::string> parse_string() {
    std::string out;
    ++pos_;  // opening quote
    for (;;) {
      const int c = cur();
      // A string must close on its own line. Braces inside it are ordinary characters, which lets
      // a pattern print one, as in { "{" }.
      if (c == -1 || c == '\n') return fail("unterminated string literal");
      ++pos_;
      if (c == '"') return out;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const int escaped = cur();
      if (escaped == '\\' || escaped == '"') {
        out += static_cast<char>(escaped);
        ++pos_;
      } else if (escaped == 'u' || escaped == 'U') {
        const std::size_t digits = escaped == 'u' ? 4 : 6;
        ++pos_;
        std::uint32_t cp = 0;
        for (std::size_t i = 0; i < digits; ++i) {
          const int h = cur();
          int v = -1;
          if (is_digit(h)) v = h - '0';
          if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
          if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
          if (v < 0) return fail("invalid unicode escape sequence");
          // Each digit shifts the value by four bits: 0041 runs through 0, 0, 4 and 4 * 16 + 1 =
          // 65, which is "A". Six digits reach at most 0xFFFFFF, so 32 bits are enough.
          cp = cp * 16 + static_cast<std::uint32_t>(v);
          ++pos_;
        }
        // An escape of a surrogate or beyond U+10FFFF gives U+FFFD.
        platform::append_utf8(out, cp);
      } else {
        return fail("unknown escape sequence");
      }
    }
  }

  std::string s_;
  std::size_t pos_ = 0;
  // Where the line count of the last error stopped, and the line ends before it.
  std::size_t counted_to_ = 0;
  std::size_t counted_lines_ = 0;
};

}  // namespace

// Error positions refer to the normalised text. Lines still match the source, because a "\r\n"
// pair keeps its "\n", and columns match because the dropped "\r" stood at the end of its line.
FluentParseResult parse_fluent_resource(std::string_view source) {
  return Parser(normalise_line_ends(source)).run();
}

}  // namespace tavrin::launcher::i18n
