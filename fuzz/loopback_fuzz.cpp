// The browser sign-in listener's request reader: any local process can reach
// it. No crash, one of the three answers, and the wait ends with a code only
// for a callback that carries the expected state.
#include <cstdint>

#include "core/auth/loopback.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace auth = tavrin::core::auth;
  using tavrin::fuzz::check;
  constexpr std::string_view state = "Xy-7_state";
  const std::string_view input = tavrin::fuzz::as_text(data, size);

  std::size_t at = 0;
  const auth::LoopbackByteSource next_byte = [&]() -> std::optional<char> {
    if (at == input.size()) return std::nullopt;
    return input[at++];
  };
  const auto exchange = auth::serve_loopback_request(next_byte, state);
  if (!exchange) return 0;
  const std::string_view status = exchange->status;
  check(status == auth::loopback_not_found_status || status == auth::loopback_failed_status ||
            status == auth::loopback_received_status,
        "one of the three answers");
  check((status == auth::loopback_not_found_status) == !exchange->outcome.has_value(),
        "only a stray request leaves the wait going");
  if (exchange->outcome && exchange->outcome->has_value()) {
    check(status == auth::loopback_received_status, "a code is answered as received");
    // The same request against another sign-in's state gives no code.
    at = 0;
    const auto other = auth::serve_loopback_request(next_byte, "Xy-7_statf");
    check(other && other->outcome && !other->outcome->has_value(), "a code only for the expected state");
  }
  return 0;
}
