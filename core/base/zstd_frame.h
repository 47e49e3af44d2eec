// Bounded decoding of one zstd frame: the release index, the group tables and
// the content chunks all arrive as one frame each, from a server we do not
// trust with our memory.
//
// Guarantees:
//   - At most `limit` bytes come out; a frame that says it is larger is
//     refused before anything is decoded, and one that does not say so is
//     refused after limit + 1 bytes.
//   - The decoder's window is at most 2 MiB (window log 21), so a frame
//     cannot make it allocate more than that however it is built.
//   - A frame that names a dictionary is refused (we never use one), and so
//     are bytes after the frame: one object is exactly one frame.
// Thread-safe: each call has its own decoder.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/base/install_errors.h"

namespace tavrin::core::patch {

inline constexpr int zstd_window_log_max = 21;

// The decoded bytes, or ZstdLimitError: TooLarge past `limit_bytes`; Zstd for
// a dictionary ("dictionary is forbidden"), a corrupt, truncated or too-wide
// frame; Trailing for anything after the frame.
std::expected<std::string, ZstdLimitError> decode_zstd_limited(std::string_view bytes,
                                                               std::uint64_t limit_bytes);
// The same into `out`, whose storage is reused; on failure `out` holds
// nothing of use.
std::expected<void, ZstdLimitError> decode_zstd_limited_into(std::string_view bytes,
                                                             std::uint64_t limit_bytes, std::string& out);

}  // namespace tavrin::core::patch
