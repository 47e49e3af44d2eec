// Fluent catalogues: parsing any file, error positions inside it, and the
// formatting of every message ending (references may loop).
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "launcher/i18n/fluent_bundle.h"
#include "launcher/i18n/fluent_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace i18n = tavrin::launcher::i18n;
  using tavrin::fuzz::check;
  const std::string_view input = tavrin::fuzz::as_text(data, size);
  auto parsed = i18n::parse_fluent_resource(input);
  for (const auto& error : parsed.errors) {
    const auto* at = error.get<i18n::FluentError::Parse>();
    // A null position aborts here, so the next line can dereference it.
    check(at != nullptr, "parse errors carry a position");
    // The extra one admits an error just past the last byte: empty input allows 1:1, three bytes
    // allow up to 4.
    check(at->line >= 1 && at->line <= size + 1 && at->column >= 1 && at->column <= size + 1,
          "error positions lie within the input");
  }
  std::vector<std::string> ids;
  // The ids are copied now because the resource is moved into the bundle below.
  for (const auto& message : parsed.resource.messages) ids.push_back(message.id);
  i18n::FluentBundle bundle("fr");
  (void)bundle.add_resource(std::move(parsed.resource));
  // One number and one string, so patterns can meet both kinds of argument.
  const i18n::FluentArgs args = {{"count", i18n::FluentNumber{2}}, {"name", std::string("Ana")}};
  for (const auto& id : ids) {
    const auto* message = bundle.message(id);
    if (message == nullptr) continue;
    std::vector<i18n::FluentError> errors;
    // A message may have attributes but no value. Formatting errors are collected and ignored;
    // what counts is that each call returns.
    if (message->value) (void)bundle.format_pattern(*message->value, args, errors);
    for (const auto& attribute : message->attributes)
      (void)bundle.format_pattern(attribute.value, args, errors);
  }
  return 0;
}
