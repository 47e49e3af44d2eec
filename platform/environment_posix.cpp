/*
 * Reads and removes variables through the C library; a variable set to empty text still gives a
 * value.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace tavrin::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void remove_environment_variable(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

}  // namespace tavrin::platform
