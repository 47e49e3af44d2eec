// Test helper: sets HOME and USERPROFILE (nullptr unsets) for one test and
// puts the old values back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tavrin::launcher::services {

class HomeVariables {
 public:
  HomeVariables(const char* home, const char* profile) {
    set("HOME", home);
    set("USERPROFILE", profile);
  }
  ~HomeVariables() {
    set("HOME", saved_home_ ? saved_home_->c_str() : nullptr);
    set("USERPROFILE", saved_profile_ ? saved_profile_->c_str() : nullptr);
  }
  HomeVariables(const HomeVariables&) = delete;
  HomeVariables& operator=(const HomeVariables&) = delete;

 private:
  static std::optional<std::string> read(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> saved_home_ = read("HOME");
  std::optional<std::string> saved_profile_ = read("USERPROFILE");
};

}  // namespace tavrin::launcher::services
