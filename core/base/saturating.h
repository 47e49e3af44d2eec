// Sums and differences of byte counts that stop at the ends of
// std::uint64_t instead of wrapping: a total that cannot grow further, or a
// remainder that cannot go below nothing.
#pragma once

#include <cstdint>
#include <limits>

namespace tavrin::core {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return a > most - b ? most : a + b;
}

constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace tavrin::core
