/*
 * Shortens a thread name to the byte limit by giving up the end of its text part before any of its
 * trailing index.
 */
#include "platform/thread_name.h"

namespace tavrin::platform {

std::string short_thread_name(std::string_view name) {
  if (name.size() <= max_thread_name_bytes) return std::string(name);
  std::size_t digits_start = name.size();
  while (digits_start > 0 && name[digits_start - 1] >= '0' && name[digits_start - 1] <= '9') --digits_start;
  const std::string_view digits = name.substr(digits_start);
  // An index that fills the limit alone leaves no room for text, so the name is then cut like one
  // without digits.
  if (digits.empty() || digits.size() >= max_thread_name_bytes) {
    return std::string(truncate_utf8(name, max_thread_name_bytes));
  }
  std::string out(truncate_utf8(name.substr(0, digits_start), max_thread_name_bytes - digits.size()));
  out += digits;
  return out;
}

}  // namespace tavrin::platform
