/*
 * Stores parsed Fluent resources, finds their messages and terms by id and expands patterns into
 * text. add_resource keeps a resource and indexes it; format_pattern then runs a fresh
 * FluentResolver, which walks the pattern recursively and looks up references in the bundle.
 * Problems do not stop the text: they are appended to the caller's error list and a readable
 * placeholder is usually written in their place. Plural rules are guarded by a lock, but
 * add_resource takes none, so resources must be added before threads share the bundle.
 */
#include "launcher/i18n/fluent_bundle.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/error.h"

namespace tavrin::launcher::i18n {

using platform::Overloaded;

namespace {

// One formatting expands at most this many placeables, so a file whose
// messages reference each other many times over cannot blow up.
constexpr std::size_t max_placeables = 100;
// Keeps the output within the 512 characters of the buffer: the largest double has 309 digits
// before the point, so with a sign, the point and 100 decimals it needs 411.
constexpr int max_fraction_digits = 100;

std::string value_text(const FluentValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return format_fluent_number(std::get<FluentNumber>(value));
}

}  // namespace

std::string format_fluent_number(const FluentNumber& number) {
  // Wide enough for any double in fixed notation with the capped decimals.
  std::array<char, 512> buf{};
  // A negative fraction_digits means the shortest digits that read back as the same double, so 5.0
  // gives "5"; with two digits 1.5 gives "1.50". to_chars ignores the locale, so the sign is a
  // point and there is no grouping.
  const auto result =
      number.fraction_digits < 0
          ? std::to_chars(buf.data(), buf.data() + buf.size(), number.value, std::chars_format::fixed)
          : std::to_chars(buf.data(), buf.data() + buf.size(), number.value, std::chars_format::fixed,
                          std::min(number.fraction_digits, max_fraction_digits));
  // to_chars writes no terminating zero, so the end has to come from result.ptr.
  return std::string(buf.data(), result.ptr);
}

// ICU plural rules are built on first use and then shared by every thread.
struct FluentBundle::PluralMemo {
  std::mutex lock;
  // Tells "not tried yet" from "tried and failed", since rules is null in both cases.
  bool built = false;
  std::unique_ptr<icu::PluralRules> rules;
};

FluentBundle::FluentBundle(std::string locale)
    : locale_(std::move(locale)), plurals_(std::make_unique<PluralMemo>()) {}

// Defined here because PluralMemo is complete only in this file, and the unique_ptr needs the
// complete type to delete it.
FluentBundle::~FluentBundle() = default;

std::vector<FluentError> FluentBundle::add_resource(FluentResource resource) {
  std::vector<FluentError> errors;
  // Each resource gets its own heap allocation, so the pointers kept in messages_ and terms_ stay
  // valid when the resources_ vector grows.
  auto& kept = resources_.emplace_back(std::make_unique<const FluentResource>(std::move(resource)));
  for (const auto& message : kept->messages) {
    // try_emplace leaves an existing entry alone, so the first definition of an id wins and a
    // later one is reported as Overriding. The rest of the resource is still added.
    if (!messages_.try_emplace(message.id, &message).second) {
      errors.push_back(FluentError::Overriding{"message", message.id});
    }
  }
  for (const auto& term : kept->terms) {
    if (!terms_.try_emplace(term.id, &term).second) {
      errors.push_back(FluentError::Overriding{"term", term.id});
    }
  }
  return errors;
}

const FluentMessage* FluentBundle::message(std::string_view id) const {
  const auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : it->second;
}

// Returns a category name such as "one" or "other"; in English 1 gives "one" and 5 gives "other".
// The lock is held through select as well as the first build.
std::string FluentBundle::plural_category(double value) const {
  std::lock_guard guard(plurals_->lock);
  if (!plurals_->built) {
    // Set before the attempt, so a failure is not repeated on later calls; they all get "other".
    plurals_->built = true;
    UErrorCode status = U_ZERO_ERROR;
    plurals_->rules.reset(icu::PluralRules::forLocale(icu::Locale(locale_.c_str()), status));
    if (U_FAILURE(status)) plurals_->rules.reset();
  }
  if (!plurals_->rules) return "other";
  std::string category;
  plurals_->rules->select(value).toUTF8String(category);
  return category;
}

// Walks patterns and writes their text. The scope's arguments are the
// caller's, or inside a term the term's own named arguments.
class FluentResolver {
 public:
  FluentResolver(const FluentBundle& bundle, const FluentArgs& args, std::vector<FluentError>& errors)
      : bundle_(bundle), args_(&args), errors_(errors) {}

  void write_pattern(const FluentPattern& pattern, std::string& out) {
    if (aborted_) return;
    if (std::find(active_.begin(), active_.end(), &pattern) != active_.end()) {
      errors_.push_back(FluentError::Cyclic{});
      out += "{???}";
      return;
    }
    active_.push_back(&pattern);
    for (const auto& element : pattern.elements) {
      if (aborted_) break;
      if (const auto* text = std::get_if<std::string>(&element)) {
        out += *text;
        continue;
      }
      // The count runs across nested patterns of the whole formatting. The 101st placeable sets
      // aborted_, which ends the enclosing loops too, and the text written so far is kept.
      if (++placeables_ > max_placeables) {
        errors_.push_back(FluentError::TooManyPlaceables{});
        aborted_ = true;
        break;
      }
      write_expression(*std::get<FluentExpressionPtr>(element), out);
    }
    // Reached after a break as well, which keeps pushes and pops of active_ paired.
    active_.pop_back();
  }

 private:
  void write_expression(const FluentExpression& expression, std::string& out) {
    std::visit(Overloaded{
                   [&](const FluentStringLiteral& v) { out += v.value; },
                   [&](const FluentNumberLiteral& v) {
                     out += format_fluent_number({v.value, v.fraction_digits});
                   },
                   [&](const FluentVariableReference& v) {
                     if (const auto* value = variable(v.name)) {
                       out += value_text(*value);
                     } else {
                       // Also written inside a term, where the missing argument is not reported as
                       // an error.
                       out += "{$" + v.name + "}";
                     }
                   },
                   [&](const FluentMessageReference& v) { write_message(v, out); },
                   [&](const FluentTermReference& v) { write_term(v, out); },
                   [&](const FluentFunctionReference& v) {
                     // No function is supported, so a call to NUMBER writes "{NUMBER()}" and adds
                     // an error.
                     errors_.push_back(FluentError::UnknownFunction{v.name});
                     out += "{" + v.name + "()}";
                   },
                   [&](const FluentSelectExpression& v) { write_pattern(choose_variant(v).value, out); },
                   [&](const FluentInnerPlaceable& v) { write_expression(*v.expression, out); },
               },
               expression.value);
  }

  // The argument's value, or nullptr. A missing argument is an error in a
  // message; inside a term it only means the caller did not pass it.
  const FluentValue* variable(const std::string& name) {
    // Searches from the back, so the last of several arguments with the same name wins.
    for (auto it = args_->rbegin(); it != args_->rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    if (!in_term_) errors_.push_back(FluentError::UnknownVariable{name});
    return nullptr;
  }

  void write_message(const FluentMessageReference& ref, std::string& out) {
    const FluentMessage* message = bundle_.message(ref.id);
    if (message == nullptr) {
      errors_.push_back(FluentError::UnknownMessage{ref.id});
      out += "{" + ref.id + "}";
      return;
    }
    if (ref.attribute.empty()) {
      // A message may consist of attributes alone; referring to it without naming one is then an
      // error.
      if (!message->value) {
        errors_.push_back(FluentError::NoValue{ref.id});
        out += "{" + ref.id + "}";
        return;
      }
      // The referenced message sees the arguments of the current scope, so inside a term it sees
      // the term's.
      write_pattern(*message->value, out);
      return;
    }
    const FluentPattern* attribute = find_attribute(message->attributes, ref.attribute);
    if (attribute == nullptr) {
      errors_.push_back(FluentError::UnknownAttribute{ref.id, ref.attribute});
      out += "{" + ref.id + "." + ref.attribute + "}";
      return;
    }
    write_pattern(*attribute, out);
  }

  void write_term(const FluentTermReference& ref, std::string& out) {
    const auto it = bundle_.terms_.find(ref.id);
    if (it == bundle_.terms_.end()) {
      errors_.push_back(FluentError::UnknownTerm{ref.id});
      out += "{-" + ref.id + "}";
      return;
    }
    const FluentTerm& term = *it->second;
    const FluentPattern* pattern =
        ref.attribute.empty() ? &term.value : find_attribute(term.attributes, ref.attribute);
    if (pattern == nullptr) {
      errors_.push_back(FluentError::UnknownAttribute{"-" + ref.id, ref.attribute});
      out += "{-" + ref.id + "." + ref.attribute + "}";
      return;
    }
    // args_ points at this local while the term is written, so it must outlive the write_pattern
    // call. The outer scope is saved and restored, which lets terms nest.
    const FluentArgs local = term_arguments(ref);
    const FluentArgs* outer_args = std::exchange(args_, &local);
    const bool outer_in_term = std::exchange(in_term_, true);
    write_pattern(*pattern, out);
    args_ = outer_args;
    in_term_ = outer_in_term;
  }

  static const FluentPattern* find_attribute(const std::vector<FluentAttribute>& attributes,
                                             const std::string& name) {
    for (const auto& attribute : attributes) {
      if (attribute.id == name) return &attribute.value;
    }
    return nullptr;
  }

  // A term sees only the literals passed to it by name.
  static FluentArgs term_arguments(const FluentTermReference& ref) {
    FluentArgs local;
    // With no arguments the term gets an empty scope, not the caller's arguments.
    if (!ref.arguments) return local;
    for (const auto& [name, value] : ref.arguments->named) {
      if (const auto* text = std::get_if<FluentStringLiteral>(&value->value)) {
        local.emplace_back(name, text->value);
      } else if (const auto* number = std::get_if<FluentNumberLiteral>(&value->value)) {
        local.emplace_back(name, FluentNumber{number->value, number->fraction_digits});
      }
    }
    return local;
  }

  std::optional<FluentValue> selector_value(const FluentExpression& selector) {
    if (const auto* text = std::get_if<FluentStringLiteral>(&selector.value)) return text->value;
    if (const auto* number = std::get_if<FluentNumberLiteral>(&selector.value)) {
      // Stays a number, so that choose_variant can match it by plural category as well as by
      // value.
      return FluentNumber{number->value, number->fraction_digits};
    }
    if (const auto* ref = std::get_if<FluentVariableReference>(&selector.value)) {
      if (const auto* value = variable(ref->name)) return *value;
      // No value means that no key can match and the default variant is used.
      return std::nullopt;
    }
    // A term attribute or a function call: its text, errors reported.
    std::string text;
    write_expression(selector, text);
    return text;
  }

  // The first matching variant in file order wins, whether it matches exactly or by category: for
  // 1 in English, [one] placed before [1] is chosen. Number keys compare by value, so 1.0 matches
  // [1], but the text "1" does not.
  const FluentVariant& choose_variant(const FluentSelectExpression& select) {
    const std::optional<FluentValue> value = selector_value(*select.selector);
    // Needs at least one variant; the first one stands in if none is marked as default.
    const FluentVariant* fallback = &select.variants.front();
    std::optional<std::string> category;
    for (const auto& variant : select.variants) {
      if (variant.is_default) fallback = &variant;
      if (!value) continue;
      const auto* number = std::get_if<FluentNumber>(&*value);
      if (const auto* key = std::get_if<std::string>(&variant.key)) {
        if (const auto* text = std::get_if<std::string>(&*value); text && *text == *key) return variant;
        if (number) {
          // Looked up at most once per selection, and not at all if no text key is reached with a
          // number.
          if (!category) category = bundle_.plural_category(number->value);
          if (*category == *key) return variant;
        }
      } else if (number && std::get<FluentNumberLiteral>(variant.key).value == number->value) {
        return variant;
      }
    }
    return *fallback;
  }

  const FluentBundle& bundle_;
  // A pointer, not a reference, because write_term redirects it to the term's own arguments.
  const FluentArgs* args_;
  std::vector<FluentError>& errors_;
  bool in_term_ = false;
  std::vector<const FluentPattern*> active_;
  std::size_t placeables_ = 0;
  bool aborted_ = false;
};

std::string FluentBundle::format_pattern(const FluentPattern& pattern, const FluentArgs& args,
                                         std::vector<FluentError>& errors) const {
  std::string out;
  // A new resolver for each call, so the placeable count, the active patterns and the abort flag
  // start fresh. Errors are added to the caller's list without clearing it.
  FluentResolver(*this, args, errors).write_pattern(pattern, out);
  return out;
}

}  // namespace tavrin::launcher::i18n
