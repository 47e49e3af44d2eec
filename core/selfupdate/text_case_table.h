// The data behind to_lower_case (text_case.h); not for other callers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::core::selfupdate::detail {

// Code points first, first + step, ... up to last map to code point + offset.
struct LowerCaseRange {
  std::uint32_t first;
  std::uint32_t last;
  std::int32_t offset;
  std::uint8_t step;
};

// Sorted by `first`; the ranges do not overlap.
extern const LowerCaseRange lower_case_ranges[];
extern const std::size_t lower_case_range_count;

}  // namespace tavrin::core::selfupdate::detail
