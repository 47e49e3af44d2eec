/*
 * Decodes exactly one zstd frame held in memory while bounding what it may cost. The header is
 * checked first, for a dictionary and a stated size over the limit; the frame is then streamed
 * through a fixed buffer, with the limit applied to the bytes really produced.
 */
#include "core/patch/zstd_frame.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tavrin::core::patch {

namespace {

struct FreeDctx {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

ZstdLimitError zstd_error(std::string message) {
  return ZstdLimitError::Zstd{
      platform::OsError(platform::ErrorKind::InvalidData, std::move(message))};
}

}  // namespace

std::expected<std::string, ZstdLimitError> decode_zstd_limited(std::string_view bytes,
                                                               std::uint64_t limit_bytes) {
  if (ZSTD_getDictID_fromFrame(bytes.data(), bytes.size()) != 0) {
    return std::unexpected(zstd_error("dictionary is forbidden"));
  }
  // The stated size serves for an early refusal and for reserving storage. A frame without one, or
  // with an unreadable header, goes on to the decoder, which reports its own errors.
  const unsigned long long stated = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
  const bool size_stated = stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != ZSTD_CONTENTSIZE_ERROR;
  if (size_stated && stated > limit_bytes) return std::unexpected(ZstdLimitError::TooLarge{});

  std::unique_ptr<ZSTD_DCtx, FreeDctx> ctx(ZSTD_createDCtx());
  if (!ctx) return std::unexpected(zstd_error("cannot create a decoder"));
  // A frame names its own window size, and the decoder allocates memory to match; larger windows
  // are refused.
  if (const std::size_t r =
          ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, zstd_window_log_max);
      ZSTD_isError(r)) {
    return std::unexpected(zstd_error(ZSTD_getErrorName(r)));
  }

  std::string out;
  if (size_stated) out.reserve(static_cast<std::size_t>(stated));
  std::vector<char> buffer(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  for (;;) {
    // Never ask for more than one byte past the limit.
    const std::uint64_t room =
        std::min<std::uint64_t>(limit_bytes - out.size(), buffer.size() - 1) + 1;
    // With a limit of 10 and 8 bytes out, room is 3: a third byte proves the frame too large. The
    // subtraction cannot wrap, because the loop goes on only while out is within the limit.
    ZSTD_outBuffer piece{buffer.data(), static_cast<std::size_t>(room), 0};
    const std::size_t r = ZSTD_decompressStream(ctx.get(), &piece, &in);
    if (ZSTD_isError(r)) return std::unexpected(zstd_error(ZSTD_getErrorName(r)));
    out.append(buffer.data(), piece.pos);
    if (out.size() > limit_bytes) return std::unexpected(ZstdLimitError::TooLarge{});
    if (r == 0) break;  // the frame is complete
    // A full output piece may mean that the decoder still holds data, so only a piece with space
    // left proves that more input was needed.
    if (in.pos == in.size && piece.pos < piece.size) {
      return std::unexpected(zstd_error("truncated frame"));
    }
  }
  // Decoding stops at the end of the first frame, so a second frame would be left over here.
  if (in.pos != in.size) return std::unexpected(ZstdLimitError::Trailing{});
  return out;
}

}  // namespace tavrin::core::patch
