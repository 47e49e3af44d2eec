// What a fuzz target may use besides its input: a check that stops the run
// on a broken property, the same in a libFuzzer build and in the replay.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tavrin::fuzz {

// A property that does not hold is a finding: abort so the fuzzer saves the input.
inline void check(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()), property.data());
  std::abort();
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tavrin::fuzz
