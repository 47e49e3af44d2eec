/*
 * Replaces each occurrence of a folder with "~" in one pass, comparing exact bytes.
 */
#include "launcher/services/log.h"

namespace tavrin::launcher::services::detail {

std::string replace_home_folder(std::string_view text, std::string_view folder) {
  std::string out;
  out.reserve(text.size());
  // The folder must not be empty: it would match at 0 without end.
  for (auto at = text.find(folder); at != std::string_view::npos; at = text.find(folder)) {
    out += text.substr(0, at);
    out += '~';
    text.remove_prefix(at + folder.size());
  }
  out += text;
  return out;
}

}  // namespace tavrin::launcher::services::detail
