// The test case name of a crash test that stops at "<checkpoint>#<n>": the
// kill point with its dots and hash made underscores ("swap.copied#2" is
// "swap_copied_2"), as test names allow only letters, digits and '_'.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::testing {

inline std::string kill_point_case_name(std::string_view kill_point) {
  std::string name(kill_point);
  for (char& c : name) {
    if (c == '.' || c == '#') c = '_';
  }
  return name;
}

}  // namespace tavrin::testing
