/*
 * Turns message ids with arguments into text in one of three languages. Catalogs::build parses the
 * catalogue files into one bundle per language; resolve turns a LocalizedText's arguments into
 * Fluent arguments, nested messages first, and hands the id to translate, which tries the
 * language, then English, then returns the id. The free functions at the end do the same with the
 * embedded catalogue and the current language.
 */
#include "launcher/i18n/localization.h"

#include <atomic>

#include "core/base/display_text.h"
#include "core/events/events.h"
#include "launcher/i18n/fluent_syntax.h"
#include "platform/debug_format.h"

namespace tavrin::launcher::i18n {
namespace {

using core::Level;
using core::log_event;

// Indexed by the value of UiLanguage, so the order must follow that enum; build matches these
// codes against CatalogFile::code.
constexpr std::array<std::string_view, 3> language_codes = {"en", "es", "fr"};
constexpr core::StaticText log_target = "tavrin_start::i18n";

// One byte, written only by the GUI thread; relaxed is enough since nothing
// else is published with it.
std::atomic<std::uint8_t> current_language{0};

std::string debug_list(const std::vector<FluentError>& errors) { return platform::debug_value(errors); }

}  // namespace

std::string_view language_code(UiLanguage language) {
  return language_codes[static_cast<std::size_t>(language)];
}

UiLanguage current_ui_language() {
  return static_cast<UiLanguage>(current_language.load(std::memory_order_relaxed));
}

void set_current_ui_language(UiLanguage language) {
  current_language.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

// ---- ArgValue

ArgValue::ArgValue(Value value) : value_(std::move(value)) {}

ArgValue ArgValue::text(std::string value) { return ArgValue(Value(std::move(value))); }

ArgValue ArgValue::number(double value) { return ArgValue(Value(value)); }

ArgValue ArgValue::message(LocalizedText value) {
  return ArgValue(Value(std::make_unique<LocalizedText>(std::move(value))));
}

// The variant holds a unique_ptr and so has no copy constructor; the value starts as an empty
// string and the assignment does the deep copy.
ArgValue::ArgValue(const ArgValue& other) : value_(std::string()) { *this = other; }

ArgValue& ArgValue::operator=(const ArgValue& other) {
  if (this == &other) return *this;
  if (const auto* nested = other.as_message()) {
    value_ = std::make_unique<LocalizedText>(*nested);
  } else if (const auto* text = other.as_text()) {
    value_ = *text;
  } else {
    value_ = *other.as_number();
  }
  return *this;
}

// Defined here, where LocalizedText is complete: deleting the nested message needs its full type.
ArgValue::~ArgValue() = default;

const LocalizedText* ArgValue::as_message() const {
  const auto* nested = std::get_if<std::unique_ptr<LocalizedText>>(&value_);
  return nested ? nested->get() : nullptr;
}

bool operator==(const ArgValue& a, const ArgValue& b) {
  // With equal kinds settled first, the pointers below are taken from both sides alike. Nested
  // messages compare by content, not by address.
  if (a.value_.index() != b.value_.index()) return false;
  if (const auto* nested = a.as_message()) return *nested == *b.as_message();
  if (const auto* text = a.as_text()) return *text == *b.as_text();
  return *a.as_number() == *b.as_number();
}

// ---- LocalizedText

LocalizedText LocalizedText::append(std::string_view name, ArgValue value) && {
  // The name is kept as a view, so its characters must outlive the text. Nothing looks for an
  // earlier argument of that name.
  args_.push_back(MessageArg{name, std::move(value)});
  return std::move(*this);
}

LocalizedText LocalizedText::with_message_arg(std::string_view name, LocalizedText nested) && {
  return std::move(*this).append(name, ArgValue::message(std::move(nested)));
}
LocalizedText LocalizedText::with_string_arg(std::string_view name, std::string value) && {
  return std::move(*this).append(name, ArgValue::text(std::move(value)));
}
LocalizedText LocalizedText::with_str_arg(std::string_view name, std::string_view value) && {
  return std::move(*this).append(name, ArgValue::text(std::string(value)));
}
LocalizedText LocalizedText::with_percent_arg(double percent) && {
  return std::move(*this).append("percent", ArgValue::number(percent));
}
LocalizedText LocalizedText::with_u64_arg(std::string_view name, std::uint64_t count) && {
  // A double holds whole numbers exactly up to 2^53; a larger count may be rounded, so
  // 18446744073709551615 becomes 18446744073709551616. A 32-bit count fits exactly.
  return std::move(*this).append(name, ArgValue::number(static_cast<double>(count)));
}
LocalizedText LocalizedText::with_u32_arg(std::string_view name, std::uint32_t count) && {
  return std::move(*this).append(name, ArgValue::number(static_cast<double>(count)));
}

LocalizedText LocalizedText::with_message_arg(std::string_view name, LocalizedText nested) const& {
  // The copy is a temporary, so the call picks the && overload above rather than this one again.
  return LocalizedText(*this).with_message_arg(name, std::move(nested));
}
LocalizedText LocalizedText::with_string_arg(std::string_view name, std::string value) const& {
  return LocalizedText(*this).with_string_arg(name, std::move(value));
}
LocalizedText LocalizedText::with_str_arg(std::string_view name, std::string_view value) const& {
  return LocalizedText(*this).with_str_arg(name, value);
}
LocalizedText LocalizedText::with_percent_arg(double percent) const& {
  return LocalizedText(*this).with_percent_arg(percent);
}
LocalizedText LocalizedText::with_u64_arg(std::string_view name, std::uint64_t count) const& {
  return LocalizedText(*this).with_u64_arg(name, count);
}
LocalizedText LocalizedText::with_u32_arg(std::string_view name, std::uint32_t count) const& {
  return LocalizedText(*this).with_u32_arg(name, count);
}

// ---- Catalogs

Catalogs Catalogs::build(std::span<const CatalogFile> files) {
  Catalogs catalogs;
  for (UiLanguage language : ui_languages) {
    const std::string_view code = language_code(language);
    auto bundle = std::make_unique<FluentBundle>(std::string(code));
    for (const CatalogFile& file : files) {
      // A row with a code outside the three languages is passed over without a log entry.
      if (file.code != code) continue;
      FluentParseResult parsed = parse_fluent_resource(file.text);
      if (!parsed.errors.empty()) {
        log_event(Level::Error, log_target, "Invalid Fluent catalog")
            .field("errors", debug_list(parsed.errors))
            .field("language_code", code)
            .field("area", file.name);
        // The entries that did parse are dropped as well; unless another file of this language
        // defines them, their ids then take the fallbacks of translate.
        continue;
      }
      const std::vector<FluentError> overriding = bundle->add_resource(std::move(parsed.resource));
      if (!overriding.empty()) {
        log_event(Level::Error, log_target, "Duplicate Fluent entries")
            .field("errors", debug_list(overriding))
            .field("language_code", code)
            .field("area", file.name);
      }
    }
    // Set even when no file matched, because translate dereferences the bundle of each language it
    // tries.
    catalogs.bundles_[static_cast<std::size_t>(language)] = std::move(bundle);
  }
  return catalogs;
}

std::string Catalogs::translate(UiLanguage language, std::string_view id, const FluentArgs& args) const {
  const UiLanguage tried[] = {language, UiLanguage::En};
  const std::size_t count = language == UiLanguage::En ? 1 : 2;
  for (std::size_t i = 0; i < count; ++i) {
    const FluentBundle& bundle = *bundles_[static_cast<std::size_t>(tried[i])];
    const FluentMessage* message = bundle.message(id);
    if (message == nullptr || !message->value) continue;
    std::vector<FluentError> errors;
    std::string text = bundle.format_pattern(*message->value, args, errors);
    // One error is enough to reject the text. With a French "Besoin de { $y }" and only x passed,
    // the failure is logged and English is tried next.
    if (errors.empty()) return text;
    log_event(Level::Warn, log_target, "Fluent resolution failed")
        .field("errors", debug_list(errors))
        .field("key", id);
  }
  // Reached when English has no value for the id, and also when its value failed to resolve; in
  // that case a warning has been logged already.
  log_event(Level::Warn, log_target, "Missing English Fluent message").field("key", id);
  return std::string(id);
}

std::string Catalogs::resolve(UiLanguage language, const LocalizedText& text) const {
  if (text.empty()) return {};
  FluentArgs args;
  args.reserve(text.args().size());
  for (const MessageArg& arg : text.args()) {
    if (const auto* value = arg.value.as_text()) {
      // A text argument is a value from outside the catalogue (a name, a
      // service's error, a report id): it stays on one line and cannot turn
      // the direction of the sentence around it.
      args.emplace_back(std::string(arg.name), core::one_line_text(*value));
    } else if (const auto* number = arg.value.as_number()) {
      args.emplace_back(std::string(arg.name), FluentNumber{*number});
    } else {
      // Nested text is not put through one_line_text again: its own text arguments went through it
      // in the inner call, and line breaks written in the catalogue stay.
      args.emplace_back(std::string(arg.name), resolve(language, *arg.value.as_message()));
    }
  }
  return translate(language, text.id(), args);
}

const Catalogs& embedded_catalogs() {
  // A local static is initialised once even when several threads arrive together; the others wait
  // for the first.
  static const Catalogs catalogs = Catalogs::build(embedded_catalog_files());
  return catalogs;
}

std::string translate(std::string_view id, const FluentArgs& args) {
  return embedded_catalogs().translate(current_ui_language(), id, args);
}

std::string resolve_localized_text(const LocalizedText& text) {
  // The language is read once here, so nested messages are resolved for the same language as the
  // outer one even if it changes during the call.
  return embedded_catalogs().resolve(current_ui_language(), text);
}

}  // namespace tavrin::launcher::i18n
