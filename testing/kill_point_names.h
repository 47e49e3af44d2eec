// The test case name of a crash test that stops at "<checkpoint>#<n>": the
// kill point with every character but letters and digits made an underscore
// ("swap.copied#2" is "swap_copied_2"), as test names allow only those.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::testing {

inline std::string kill_point_case_name(std::string_view kill_point) {
  std::string name(kill_point);
  for (char& c : name) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) c = '_';
  }
  return name;
}

}  // namespace tavrin::testing
