/*
 * Builds the ordered tag list from environment variables, keeping repeated tags, since a later
 * duplicate cannot change which tag maps first.
 */
#include "launcher/i18n/system_language.h"
#include "platform/environment.h"

namespace tavrin::launcher::i18n {

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> tags;
  if (const auto list = platform::environment_variable("LANGUAGE")) {
    std::string_view rest(*list);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      // A colon at position 0 means an empty entry, which is dropped: "de_DE::fr_CA" gives de_DE,
      // then fr_CA.
      if (colon != 0) tags.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto value = platform::environment_variable(name);
    if (value && !value->empty()) {
      tags.push_back(*value);
      break;
    }
  }
  return tags;
}

}  // namespace tavrin::launcher::i18n
