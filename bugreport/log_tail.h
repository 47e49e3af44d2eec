// The log extract of a bug report: several log texts cut down to one text
// that fits a fixed byte budget.
//
// For each section it keeps the most recent lines and, in the room left, the
// earlier warning and error lines. The shortest section is served first with
// an equal share of the budget, so a short section keeps all its lines and
// its unused share passes on to the longer ones. Whatever the size of the
// inputs, the result is at most 20,480 bytes. Every section text passes
// redact_known_secrets() first; the prefix and the titles are never redacted
// here (the caller redacts or masks them beforehand when needed).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::bugreport {

inline constexpr std::uint64_t log_tail_budget_bytes = 20'480;

struct LogSection {
  std::string name;
  std::string text;
};

// The prefix, then for each section in the given order "=== name ===\n", its
// extract and "\n". None when every extract is empty or white space only
// (also when the prefix and titles alone leave no budget).
std::optional<std::string> collect_log_tail(std::string_view prefix, std::span<const LogSection> sections,
                                            std::span<const std::string> secrets);

}  // namespace tavrin::bugreport
