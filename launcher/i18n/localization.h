// The launcher's texts in the player's language.
//
// Every text the launcher shows is a Fluent message id with named arguments,
// held as a LocalizedText and turned into a string only when it is rendered,
// in the current UI language. A lookup tries the current language, then
// English, then gives the id itself, so a text is never blank; a message that
// cannot be fully resolved (an argument missing) is never shown half-done.
//
// The bundles are built from the embedded catalogue on the first lookup, once
// per process, and never change afterwards; a catalogue file with a syntax
// error is left out whole and logged. Lookups may run on any thread. Nothing
// caches resolved strings, so a language change shows at the next render.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/game/preferences.h"
#include "launcher/i18n/catalog.h"
#include "launcher/i18n/fluent_bundle.h"

namespace tavrin::launcher::i18n {

enum class UiLanguage : std::uint8_t { En = 0, Es = 1, Fr = 2 };

inline constexpr std::array<UiLanguage, 3> ui_languages = {UiLanguage::En, UiLanguage::Es, UiLanguage::Fr};

// "en", "es" or "fr".
std::string_view language_code(UiLanguage language);

// The UI language of a stored language preference, by position (en, es, fr).
constexpr UiLanguage ui_language_for(core::Language language) {
  switch (language) {
    case core::Language::Es:
      return UiLanguage::Es;
    case core::Language::Fr:
      return UiLanguage::Fr;
    case core::Language::En:
      break;
  }
  return UiLanguage::En;
}

// The process-wide current language. Set on the GUI thread only; any thread
// may read it and sees the old or the new language.
UiLanguage current_ui_language();
void set_current_ui_language(UiLanguage language);

class LocalizedText;

// One argument value: text inserted as one line (core::one_line_text: line
// breaks as spaces, no direction overrides, other controls shown as U+FFFD),
// a number in its shortest form, or a nested message resolved on its own
// first. Copies are deep.
class ArgValue {
 public:
  static ArgValue text(std::string value);
  static ArgValue number(double value);
  static ArgValue message(LocalizedText value);

  ArgValue(const ArgValue& other);
  ArgValue& operator=(const ArgValue& other);
  ArgValue(ArgValue&&) noexcept = default;
  ArgValue& operator=(ArgValue&&) noexcept = default;
  ~ArgValue();

  const std::string* as_text() const { return std::get_if<std::string>(&value_); }
  const double* as_number() const { return std::get_if<double>(&value_); }
  const LocalizedText* as_message() const;

  friend bool operator==(const ArgValue& a, const ArgValue& b);

 private:
  using Value = std::variant<std::string, double, std::unique_ptr<LocalizedText>>;
  explicit ArgValue(Value value);
  Value value_;
};

// Argument names are literals of the program, such as "reason" or "version".
struct MessageArg {
  std::string_view name;
  ArgValue value;
  friend bool operator==(const MessageArg&, const MessageArg&) = default;
};
using MessageArgs = std::vector<MessageArg>;

// A message to be shown: an id and its arguments in the order they were
// appended. The id is a literal of the program; the empty id is no text at
// all. Each builder appends one argument and gives the text back, so calls
// chain: LocalizedText("game-updated").with_str_arg("version", v).
// A name appended twice keeps both entries; the later value wins.
class LocalizedText {
 public:
  LocalizedText() = default;
  explicit LocalizedText(const char* id) : id_(id) {}
  explicit LocalizedText(std::string_view id) : id_(id) {}
  // The id must outlive the text; a temporary string would not.
  explicit LocalizedText(std::string&&) = delete;

  std::string_view id() const { return id_; }
  const MessageArgs& args() const { return args_; }
  bool empty() const { return id_.empty(); }

  LocalizedText with_message_arg(std::string_view name, LocalizedText nested) &&;
  LocalizedText with_string_arg(std::string_view name, std::string value) &&;
  LocalizedText with_str_arg(std::string_view name, std::string_view value) &&;
  // Versions, account names: anything fmt can print, as text.
  template <typename T>
  LocalizedText with_display_arg(std::string_view name, const T& value) && {
    return std::move(*this).with_string_arg(name, fmt::format("{}", value));
  }
  // Under the fixed name "percent".
  LocalizedText with_percent_arg(double percent) &&;
  LocalizedText with_u64_arg(std::string_view name, std::uint64_t count) &&;
  LocalizedText with_u32_arg(std::string_view name, std::uint32_t count) &&;

  // The same on a copy, for texts kept by a view.
  LocalizedText with_message_arg(std::string_view name, LocalizedText nested) const&;
  LocalizedText with_string_arg(std::string_view name, std::string value) const&;
  LocalizedText with_str_arg(std::string_view name, std::string_view value) const&;
  template <typename T>
  LocalizedText with_display_arg(std::string_view name, const T& value) const& {
    return LocalizedText(*this).with_display_arg(name, value);
  }
  LocalizedText with_percent_arg(double percent) const&;
  LocalizedText with_u64_arg(std::string_view name, std::uint64_t count) const&;
  LocalizedText with_u32_arg(std::string_view name, std::uint32_t count) const&;

  friend bool operator==(const LocalizedText&, const LocalizedText&) = default;

 private:
  LocalizedText append(std::string_view name, ArgValue value) &&;

  std::string_view id_;
  MessageArgs args_;
};

// The bundles of the three languages.
class Catalogs {
 public:
  // Fills each language's bundle from the rows with its code, in row order.
  // A file with syntax errors is left out whole (ERROR "Invalid Fluent
  // catalog"); an id defined twice keeps its first definition (ERROR
  // "Duplicate Fluent entries").
  static Catalogs build(std::span<const CatalogFile> files);

  // The message in `language`, else in English, else the id itself.
  std::string translate(UiLanguage language, std::string_view id, const FluentArgs& args) const;
  // The text in `language`; nested messages are resolved first, each with
  // its own fallbacks. The empty id gives "" without any lookup.
  std::string resolve(UiLanguage language, const LocalizedText& text) const;

 private:
  Catalogs() = default;
  std::array<std::unique_ptr<FluentBundle>, 3> bundles_;  // by UiLanguage
};

// The catalogue compiled into the program, built on first use.
const Catalogs& embedded_catalogs();

// In the current language, from the embedded catalogue.
std::string translate(std::string_view id, const FluentArgs& args = {});
std::string resolve_localized_text(const LocalizedText& text);

}  // namespace tavrin::launcher::i18n
