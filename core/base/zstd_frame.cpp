/*
 * Decodes a single zstd frame into a string while holding the output to the caller's limit. The
 * header is checked first, for a dictionary and for a stated size over the limit; the streaming
 * loop then grows the output step by step and counts what really came out, because a frame may
 * state no size. Leftover input is looked at only once the frame is complete.
 */
#include "core/base/zstd_frame.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

namespace tavrin::core::patch {

namespace {

struct FreeDctx {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

ZstdLimitError zstd_error(std::string message) {
  return ZstdLimitError::Zstd{platform::OsError(platform::ErrorKind::InvalidData, std::move(message))};
}

}  // namespace

std::expected<std::string, ZstdLimitError> decode_zstd_limited(std::string_view bytes,
                                                               std::uint64_t limit_bytes) {
  std::string out;
  if (auto decoded = decode_zstd_limited_into(bytes, limit_bytes, out); !decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  return out;
}

std::expected<void, ZstdLimitError> decode_zstd_limited_into(std::string_view bytes,
                                                             std::uint64_t limit_bytes, std::string& out) {
  if (ZSTD_getDictID_fromFrame(bytes.data(), bytes.size()) != 0) {
    return std::unexpected(zstd_error("dictionary is forbidden"));
  }
  const unsigned long long stated = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
  // Both special values are huge unsigned numbers and would otherwise pass for a size over the
  // limit. Input with an unreadable header goes on to the decoder, which reports the error.
  const bool size_stated = stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != ZSTD_CONTENTSIZE_ERROR;
  if (size_stated && stated > limit_bytes) return std::unexpected(ZstdLimitError::TooLarge{});

  // One decoder per thread, kept: creating one per frame costs a window
  // buffer allocation each time.
  thread_local const std::unique_ptr<ZSTD_DCtx, FreeDctx> decoder(ZSTD_createDCtx());
  ZSTD_DCtx* ctx = decoder.get();
  if (ctx == nullptr) return std::unexpected(zstd_error("cannot create a decoder"));
  // The decoder may still be halfway through a frame that failed in an earlier call on this
  // thread. The reset also clears parameters, so the window limit must be set after it.
  ZSTD_DCtx_reset(ctx, ZSTD_reset_session_and_parameters);
  if (const std::size_t r = ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, zstd_window_log_max);
      ZSTD_isError(r)) {
    return std::unexpected(zstd_error(ZSTD_getErrorName(r)));
  }

  // Decoded straight into the result, which never grows past one byte
  // beyond the limit: that byte is enough to know the frame is too large.
  const std::uint64_t most = limit_bytes + 1;
  std::size_t used = 0;
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, out.capacity())));
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  for (;;) {
    // Grows only when full, and always by at least one byte, since used is at most limit_bytes
    // here. With a limit of 300,000 and no stated size, a full buffer of 131,072 bytes goes to
    // 262,144 and then to 300,001.
    if (used == out.size()) {
      const std::uint64_t wanted = size_stated && used < stated + 1
                                       ? stated + 1
                                       : std::max<std::uint64_t>(2 * used, ZSTD_DStreamOutSize());
      out.resize(static_cast<std::size_t>(std::min(most, wanted)));
    }
    ZSTD_outBuffer piece{out.data() + used, out.size() - used, 0};
    const std::size_t r = ZSTD_decompressStream(ctx, &piece, &in);
    if (ZSTD_isError(r)) return std::unexpected(zstd_error(ZSTD_getErrorName(r)));
    used += piece.pos;
    if (used > limit_bytes) return std::unexpected(ZstdLimitError::TooLarge{});
    if (r == 0) break;  // the frame is complete
    // Input is used up and the output still had room, so nothing more can come. With a full output
    // the decoder may still hold decoded bytes, and the loop goes round again.
    if (in.pos == in.size && piece.pos < piece.size) {
      return std::unexpected(zstd_error("truncated frame"));
    }
  }
  // The decoder stops reading at the end of the frame, so in.pos is the first byte after it.
  if (in.pos != in.size) return std::unexpected(ZstdLimitError::Trailing{});
  out.resize(used);
  return {};
}

}  // namespace tavrin::core::patch
