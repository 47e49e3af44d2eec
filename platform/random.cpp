#include "platform/random.h"

#include <array>
#include <string_view>

namespace tavrin::platform {
namespace {
constexpr std::string_view alphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The largest multiple of 62 that fits a byte; bytes above it are redrawn so
// every character is equally likely.
constexpr unsigned unbiased_limit = 256 - 256 % alphanumerics.size();
}  // namespace

std::expected<std::string, OsError> random_alphanumeric(std::size_t count) {
  std::string out;
  out.reserve(count);
  std::array<std::byte, 32> pool{};
  while (out.size() < count) {
    if (auto filled = fill_random(pool); !filled) return std::unexpected(filled.error());
    for (std::byte b : pool) {
      auto value = std::to_integer<unsigned>(b);
      if (value >= unbiased_limit) continue;
      out += alphanumerics[value % alphanumerics.size()];
      if (out.size() == count) break;
    }
  }
  return out;
}

}  // namespace tavrin::platform
