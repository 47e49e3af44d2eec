// A Fluent bundle: the messages and terms of one language, and the formatting
// of their patterns with named arguments.
//
// Values are inserted as they are: no Unicode directional isolation marks,
// no text transform. Numbers print in their shortest round-trip decimal form
// without grouping or exponent ("3", "2.5", "1048576"). Formatting never
// fails: a reference that cannot be resolved is written as "{$name}",
// "{id}" or "{-term}" and reported, so the caller can refuse the text.
// A select expression picks the variant whose key equals the selector (a
// name, a number, or the selector's plural category in the bundle's
// language), else its default variant.
//
// After it is filled, a bundle may be read from any thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "launcher/i18n/fluent_error.h"
#include "launcher/i18n/fluent_syntax.h"

namespace tavrin::launcher::i18n {

struct FluentNumber {
  double value;
  int fraction_digits = -1;  // exactly this many decimals; -1 for the shortest form
};

using FluentValue = std::variant<std::string, FluentNumber>;

// Named arguments in order; when a name occurs twice the later value wins.
using FluentArgs = std::vector<std::pair<std::string, FluentValue>>;

// "." as the decimal point, no grouping, no exponent.
std::string format_fluent_number(const FluentNumber& number);

class FluentBundle {
 public:
  // `locale` is the bundle's one language code, for example "fr".
  explicit FluentBundle(std::string locale);
  ~FluentBundle();
  FluentBundle(const FluentBundle&) = delete;
  FluentBundle& operator=(const FluentBundle&) = delete;

  const std::string& locale() const { return locale_; }

  // Binds each message and term of the resource to its id unless the id is
  // already bound; the earlier binding stays and an Overriding error is given.
  std::vector<FluentError> add_resource(FluentResource resource);

  const FluentMessage* message(std::string_view id) const;

  // Formats a pattern of one of this bundle's messages. Resolution errors
  // are appended to `errors`.
  std::string format_pattern(const FluentPattern& pattern, const FluentArgs& args,
                             std::vector<FluentError>& errors) const;

 private:
  friend class FluentResolver;
  struct PluralMemo;

  // The plural category ("one", "other"...) of a number in this language.
  std::string plural_category(double value) const;

  std::string locale_;
  std::vector<std::unique_ptr<const FluentResource>> resources_;  // the nodes bound below
  std::map<std::string, const FluentMessage*, std::less<>> messages_;
  std::map<std::string, const FluentTerm*, std::less<>> terms_;
  std::unique_ptr<PluralMemo> plurals_;
};

}  // namespace tavrin::launcher::i18n
