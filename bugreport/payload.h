// The JSON body of a bug report, and the screenshots that go with it.
//
// build_report_payload() makes the object that the uploader stores in
// record.json and sends unchanged as the body of the create request.
// fit_screenshot_jpeg() turns any picture the player picks into a JPEG of at
// most 2 MiB, the most the report service takes for one screenshot. Both are
// pure and may run on any thread; fit_screenshot_jpeg() is the costly one
// (a decode, a resize and up to 12 encodings) and belongs on a background
// thread.
//
// The picture codec is the one seam of this library: ScreenshotCodec decodes
// and encodes; the rules (sizes, qualities, order of attempts, resampling)
// live here. bugreport/qt/ holds the implementation the launcher uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace tavrin::bugreport {

struct PayloadInput {
  std::string text;  // the player's description, untrimmed
  std::string game_version;
  core::json::Value snapshot;  // the client snapshot (an object in practice)
  std::string log_tail;        // the summary text of the report
  std::vector<std::uint64_t> screenshot_sizes;
  std::optional<std::uint64_t> log_size;
};

// Members in this order: "text" (trimmed of white space), "game_version",
// "platform" ("windows"), "session_id" (the snapshot's, else null),
// "snapshot", "log_tail", "screenshots" ({"content_type":"image/jpeg",
// "size":n} each), "trace_id" (only when the snapshot has it as a text) and
// "log" ({"content_type":"text/plain","size":n}, only with a log).
core::json::Value build_report_payload(const PayloadInput& input);

inline constexpr std::uint32_t screenshot_max_side = 1920;
inline constexpr int screenshot_qualities[] = {85, 75, 65, 55};
inline constexpr int screenshot_rounds = 3;
inline constexpr std::uint64_t screenshot_max_bytes = 2'097'152;
// The largest decoded picture, in bytes of 8-bit RGBA.
inline constexpr std::uint64_t screenshot_allocation_limit = 536'870'912;

// Pixels as 8-bit RGB, row after row, 3 bytes a pixel, no padding.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

class ScreenshotCodec {
 public:
  virtual ~ScreenshotCodec() = default;
  // Decodes a picture whose format is recognised from the content (PNG, JPEG,
  // GIF and WebP at least). Alpha is dropped from straight colour: a fully
  // transparent red pixel comes out red, never black. None when the format
  // is unknown, decoding fails, or the decoded picture would need more than
  // `allocation_limit` bytes.
  virtual std::optional<RgbImage> decode(std::string_view bytes, std::uint64_t allocation_limit) const = 0;
  // A baseline JPEG of that quality (1 to 100); none when the encoder
  // refuses the picture (a side of 0 or of 65,536 pixels or more).
  virtual std::optional<std::string> encode_jpeg(const RgbImage& image, int quality) const = 0;
};

// The size that fits within target_width x target_height keeping the aspect
// ratio: both sides scaled by the smaller ratio, rounded to the nearest
// integer, at least 1.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};
PictureSize fit_within(PictureSize size, PictureSize target);

// Resamples with a triangle (bilinear) filter; the same picture when the size
// does not change.
RgbImage resize_triangle(const RgbImage& image, PictureSize size);

// The picked file's bytes as a JPEG of at most 2 MiB: the picture is first
// shrunk to fit 1920 x 1920, then tried at qualities 85, 75, 65 and 55, and
// shrunk to three quarters between rounds, for three rounds. None when the
// bytes are no picture the codec reads, the encoder refuses, or no attempt
// comes under the limit.
std::optional<std::string> fit_screenshot_jpeg(std::string_view bytes, const ScreenshotCodec& codec,
                                               std::uint64_t max_bytes = screenshot_max_bytes);

}  // namespace tavrin::bugreport
