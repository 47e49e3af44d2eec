// Sets or clears an environment variable for the life of the value and then
// puts back what it was, set or not. POSIX (setenv), as are the tests that
// use it; tests that run side by side in one process must not share a name.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace tavrin::testing {

class ScopedEnv {
 public:
  // No value clears the variable.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    set(value);
  }
  ~ScopedEnv() { set(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace tavrin::testing
