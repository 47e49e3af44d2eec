// For tests: what the embedded catalogue holds, file by file, with the
// variables each message uses.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/i18n/catalog.h"
#include "launcher/i18n/fluent_syntax.h"
#include "platform/error.h"

namespace tavrin::launcher::i18n {

using ArgNames = std::set<std::string>;

inline void collect_variables(const FluentPattern& pattern, ArgNames& names);

inline void collect_variables(const FluentExpression& expression, ArgNames& names) {
  std::visit(platform::Overloaded{
                 [&](const FluentVariableReference& v) { names.insert(v.name); },
                 [&](const FluentSelectExpression& v) {
                   collect_variables(*v.selector, names);
                   for (const auto& variant : v.variants) collect_variables(variant.value, names);
                 },
                 [&](const FluentInnerPlaceable& v) { collect_variables(*v.expression, names); },
                 [&](const FluentFunctionReference& v) {
                   for (const auto& argument : v.arguments.positional) collect_variables(*argument, names);
                 },
                 [](const auto&) {},
             },
             expression.value);
}

inline void collect_variables(const FluentPattern& pattern, ArgNames& names) {
  for (const auto& element : pattern.elements) {
    if (const auto* placeable = std::get_if<FluentExpressionPtr>(&element))
      collect_variables(**placeable, names);
  }
}

struct FileSummary {
  std::vector<std::string> ids;               // in file order
  std::map<std::string, ArgNames> arguments;  // by id
};

// Every file of every language by code and file name. Fails the calling
// test for a file that does not parse cleanly or uses more than messages
// with values.
inline std::map<std::string, std::map<std::string, FileSummary>> summarise_catalogue() {
  std::map<std::string, std::map<std::string, FileSummary>> by_language;
  for (const CatalogFile& file : embedded_catalog_files()) {
    const auto parsed = parse_fluent_resource(file.text);
    for (const auto& error : parsed.errors)
      ADD_FAILURE() << file.code << "/" << file.name << ": " << error.text();
    EXPECT_TRUE(parsed.resource.terms.empty()) << file.code << "/" << file.name;
    FileSummary& summary = by_language[std::string(file.code)][std::string(file.name)];
    for (const auto& message : parsed.resource.messages) {
      EXPECT_TRUE(message.value && message.attributes.empty()) << message.id;
      summary.ids.push_back(message.id);
      ArgNames& names = summary.arguments[message.id];
      if (message.value) collect_variables(*message.value, names);
    }
  }
  return by_language;
}

// The variables of each English message, by id.
inline std::map<std::string, ArgNames> english_message_arguments() {
  const auto catalogue = summarise_catalogue();
  std::map<std::string, ArgNames> out;
  for (const auto& [name, summary] : catalogue.at("en"))
    out.insert(summary.arguments.begin(), summary.arguments.end());
  return out;
}

}  // namespace tavrin::launcher::i18n
