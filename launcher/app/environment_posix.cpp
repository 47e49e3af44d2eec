/*
 * Takes a variable out of the environment, copying its value first because unsetenv may invalidate
 * getenv's pointer.
 */
#include <cstdlib>

#include "launcher/app/environment.h"

namespace tavrin::launcher::app {

std::optional<std::string> take_environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string copy(value);
  ::unsetenv(name);
  return copy;
}

}  // namespace tavrin::launcher::app
