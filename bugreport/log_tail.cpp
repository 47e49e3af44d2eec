/*
 * Redacts the sections and adds up the fixed cost of prefix, titles and line breaks, then hands
 * out the remaining budget from the shortest body to the longest. extract_of() marks the lines
 * that fit a share and joins them in their original order. Extracts are stored under the section's
 * own index, so serving order does not affect output order.
 */
#include "bugreport/log_tail.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "bugreport/redact.h"
#include "bugreport/text.h"

namespace tavrin::bugreport {
namespace {

bool is_warning_line(std::string_view line) {
  return line.find(" WARN ") != std::string_view::npos || line.find(" ERROR ") != std::string_view::npos;
}

// The lines of `body` that fit `share`: the most recent ones within two
// thirds of it, then earlier warnings and errors within the whole of it.
std::string extract_of(std::string_view body, std::uint64_t share) {
  const std::uint64_t tail_limit = 2 * share / 3;
  const std::vector<std::string_view> lines = split_lines(body);
  std::vector<bool> marked(lines.size(), false);
  std::uint64_t used = 0;
  std::size_t earliest = lines.size();
  while (earliest > 0) {
    // The extra byte pays for the line break. The first line that does not fit ends the tail, so
    // the tail has no gaps.
    const std::uint64_t cost = lines[earliest - 1].size() + 1;
    if (used + cost > tail_limit) break;
    used += cost;
    marked[--earliest] = true;
  }
  for (std::size_t i = earliest; i-- > 0;) {
    if (!is_warning_line(lines[i])) continue;
    used += lines[i].size() + 1;
    if (used > share) break;  // earlier lines are not looked at, even shorter ones
    marked[i] = true;
  }
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (marked[i]) kept.push_back(lines[i]);
  }
  return join_lines(kept);
}

}  // namespace

std::optional<std::string> collect_log_tail(std::string_view prefix, std::span<const LogSection> sections,
                                            std::span<const std::string> secrets) {
  const std::size_t n = sections.size();
  std::vector<std::string> titles;
  std::vector<std::string> bodies;
  std::uint64_t fixed = prefix.size();
  for (const LogSection& section : sections) {
    titles.push_back("=== " + section.name + " ===\n");
    // Redaction comes before any measuring because it can change the length; sorting and shares
    // rely on the redacted sizes.
    bodies.push_back(redact_known_secrets(section.text, secrets));
    fixed += titles.back().size() + 1;
  }
  // The values are unsigned, so a plain subtraction would wrap to a huge budget.
  std::uint64_t budget = fixed > log_tail_budget_bytes ? 0 : log_tail_budget_bytes - fixed;

  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order,
                           [&](std::size_t a, std::size_t b) { return bodies[a].size() < bodies[b].size(); });

  std::vector<std::string> extracts(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    // The divisor is the number of sections still unserved. With 900 bytes for three sections the
    // first may use 300; if it takes 100, the next gets 800 / 2 = 400.
    extracts[i] = extract_of(bodies[i], budget / (n - k));
    budget = extracts[i].size() > budget ? 0 : budget - extracts[i].size();
  }

  if (std::ranges::all_of(extracts, [](const std::string& e) { return is_blank(e); })) return std::nullopt;
  std::string out(prefix);
  for (std::size_t i = 0; i < n; ++i) {
    out += titles[i];
    out += extracts[i];
    out += '\n';
  }
  return out;
}

}  // namespace tavrin::bugreport
