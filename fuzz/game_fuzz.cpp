// The game pipe protocol and what the game prints: pipe requests, the
// graphics report and the adapter list. No crash, error positions within the
// input, a reply is always one line that reads back the same, and the
// adapter cache writes back to text that reads the same.
#include <cstdint>

#include "core/game/game_records.h"
#include "fuzz/fuzz_check.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace core = tavrin::core;
  using tavrin::fuzz::check;
  const std::string_view input = tavrin::fuzz::as_text(data, size);

  if (auto request = core::parse_ipc_request(input); !request) {
    check(request.error().line() >= 1 && request.error().column() >= 1, "error positions count from 1");
    check(request.error().line() <= size + 1 && request.error().column() <= size + 1,
          "error positions lie within the input");
  }
  (void)core::parse_graphics_report(input);
  (void)core::parse_adapter_report(input);
  if (auto cached = core::parse_cached_adapters(input)) {
    auto again = core::parse_cached_adapters(core::serialize_cached_adapters(*cached));
    check(again && *again == *cached, "adapter cache round trip");
  }

  // Whatever a token holds, its reply stays on one line and reads back.
  const core::IpcReply reply = core::TokenReply{std::string(input), static_cast<std::int64_t>(size)};
  const std::string line = core::serialize_ipc_reply(reply);
  check(line.find('\n') == std::string::npos, "a reply is one line");
  if (tavrin::platform::is_valid_utf8(input)) {
    auto again = tavrin::core::json::from_json<core::IpcReply>(line);
    check(again && *again == reply, "reply round trip");
  }
  return 0;
}
