/*
 * Turns raw system texts into the single names that the machine description shows. The two Linux
 * parsers share one line walker and stop at their first match; the Windows function rewrites a
 * leading "Windows 10" when the build number calls for it. Nothing here asks the system for
 * anything, so literal text is enough to exercise it.
 */
#include "platform/system_info.h"

namespace tavrin::platform {

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  // A text of blanks alone ends here, so find_last_not_of below is certain to find a character.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace {

// Calls `visit(line)` for each line until it returns true.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    // On the last line end is npos and substr takes all that is left. The return below must come
    // before end + 1, which would wrap to 0, remove nothing and loop for ever.
    if (visit(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// os-release values follow shell quoting: "double" (with \" \\ \$ \` escapes),
// 'single', or bare with backslash escapes.
std::string unquote_shell_value(std::string_view value) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Outside quotes a backslash escapes whatever follows; inside double quotes only the four
    // listed characters, so \n there keeps its backslash. A backslash that ends the value is
    // copied as it is.
    const bool escapable =
        i + 1 < value.size() &&
        (quote == 0 || std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos);
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        out += c;
    } else if (c == quote) {
      quote = 0;
    } else if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == '\\' && escapable) {
      out += value[++i];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string os_release_pretty_name(std::string_view os_release) {
  std::string name;
  for_each_line(os_release, [&](std::string_view line) {
    line = trim_blanks(line);
    constexpr std::string_view key = "PRETTY_NAME=";
    if (!line.starts_with(key)) return false;
    name = unquote_shell_value(line.substr(key.size()));
    return true;
  });
  return name;
}

std::string cpuinfo_model_name(std::string_view cpuinfo) {
  std::string name;
  for_each_line(cpuinfo, [&](std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim_blanks(line.substr(0, colon)) != "model name") return false;
    name = trim_blanks(line.substr(colon + 1));
    return true;
  });
  return name;
}

std::string windows_product_name(std::string_view registry_name, std::uint32_t build) {
  constexpr std::uint32_t first_windows_11_build = 22000;
  constexpr std::string_view windows_10 = "Windows 10";
  std::string name(trim_blanks(registry_name));
  // The prefix must be followed by a space or the end: with build 22631 "Windows 10 Pro" becomes
  // "Windows 11 Pro", but "Windows 100" stays.
  const bool says_windows_10 =
      name.starts_with(windows_10) && (name.size() == windows_10.size() || name[windows_10.size()] == ' ');
  if (build >= first_windows_11_build && says_windows_10) {
    name.replace(0, windows_10.size(), "Windows 11");
  }
  return name;
}

}  // namespace tavrin::platform
