/*
 * Builds the JSON body of a bug report and, separately, shrinks screenshots to a byte limit. For a
 * screenshot, fit_screenshot_jpeg() decodes the picture, lets fit_within() choose a size and
 * resize_triangle() resample it, then encodes until a result is small enough. triangle_taps()
 * supplies the weights for both resampling directions. Pixels are three bytes each, in rows
 * without padding.
 */
#include "bugreport/payload.h"

#include <algorithm>
#include <cmath>

#include "bugreport/text.h"

namespace tavrin::bugreport {

using core::json::Elements;
using core::json::Members;
using core::json::Value;

namespace {

Value attachment(std::string_view content_type, std::uint64_t size) {
  return Value(
      Members{{"content_type", Value(std::string(content_type))}, {"size", Value::unsigned_integer(size)}});
}

// a * b / c rounded to the nearest integer (halves up), at least 1.
std::uint32_t scaled_side(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // Adding half the divisor rounds without floating point: 5 * 3 / 2 gives (30 + 2) / 4 = 8. c
  // must not be 0. The minimum of 1 keeps a very thin picture from losing a side.
  const std::uint64_t rounded = (2 * a * b + c) / (2 * c);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(rounded, 1));
}

// For each output position along one axis: the first source position and
// the normalised weights of the source pixels it draws on.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t source, std::uint32_t target) {
  const double scale = static_cast<double>(source) / target;
  // Shrinking widens the triangle so that every source pixel counts.
  const double radius = std::max(scale, 1.0);
  std::vector<Taps> taps(target);
  for (std::uint32_t d = 0; d < target; ++d) {
    // Pixel centres lie at half positions. Shrinking 4 pixels to 2 gives scale 2 and centres 1.0
    // and 3.0; for the first, the source pixels weigh 0.75, 0.75, 0.25 and 0 before normalising.
    const double center = (d + 0.5) * scale;
    const auto low = static_cast<std::int64_t>(std::floor(center - radius));
    const auto high = static_cast<std::int64_t>(std::ceil(center + radius));
    const std::int64_t first = std::max<std::int64_t>(low, 0);
    const std::int64_t last = std::min<std::int64_t>(high, static_cast<std::int64_t>(source) - 1);
    Taps& t = taps[d];
    t.first = static_cast<std::size_t>(first);
    double total = 0;
    for (std::int64_t i = first; i <= last; ++i) {
      const double w = std::max(0.0, 1.0 - std::abs((i + 0.5 - center) / radius));
      t.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0) {
      // Only possible when the centre sits exactly between pixels that get no weight.
      t.weights.assign(1, 1.0f);
      t.first = static_cast<std::size_t>(std::clamp<std::int64_t>(std::llround(center - 0.5), 0, source - 1));
      continue;
    }
    // Weights that sum to 1 keep the brightness of a plain area, also at the borders, where part
    // of the triangle falls outside the picture.
    for (float& w : t.weights) w = static_cast<float>(w / total);
  }
  return taps;
}

}  // namespace

// The session_id key is present even when the snapshot lacks it, while trace_id and log are left
// out when there is nothing to send. Attachments are described by type and size only; their bytes
// are not part of the payload.
Value build_report_payload(const PayloadInput& input) {
  Members payload;
  payload.push_back({"text", Value(std::string(trim_white_space(input.text)))});
  payload.push_back({"game_version", Value(input.game_version)});
  payload.push_back({"platform", Value("windows")});
  const Value* session_id = input.snapshot.find("session_id");
  payload.push_back({"session_id", session_id != nullptr ? *session_id : Value()});
  payload.push_back({"snapshot", input.snapshot});
  payload.push_back({"log_tail", Value(input.log_tail)});
  Elements screenshots;
  for (const std::uint64_t size : input.screenshot_sizes)
    screenshots.push_back(attachment("image/jpeg", size));
  payload.push_back({"screenshots", Value(std::move(screenshots))});
  if (const Value* trace_id = input.snapshot.find("trace_id"); trace_id != nullptr && trace_id->string()) {
    payload.push_back({"trace_id", *trace_id});
  }
  if (input.log_size) payload.push_back({"log", attachment("text/plain", *input.log_size)});
  return Value(std::move(payload));
}

// Keeps the aspect ratio and makes the picture as large as the target allows, so it also enlarges
// a smaller one. A picture with a zero side comes back unchanged, which avoids a division by zero.
PictureSize fit_within(PictureSize size, PictureSize target) {
  if (size.width == 0 || size.height == 0) return size;
  // Cross products compare the two scale factors without dividing, in 64 bits because they can
  // exceed 32. For 2560x1440 into 1600x1600, 2,304,000 is below 4,096,000, so the width decides
  // and the result is 1600x900.
  const std::uint64_t by_width = std::uint64_t{target.width} * size.height;
  const std::uint64_t by_height = std::uint64_t{target.height} * size.width;
  if (by_width <= by_height) {
    return {std::max<std::uint32_t>(target.width, 1), scaled_side(size.height, target.width, size.width)};
  }
  return {scaled_side(size.width, target.height, size.height), std::max<std::uint32_t>(target.height, 1)};
}

RgbImage resize_triangle(const RgbImage& image, PictureSize size) {
  if (size.width == image.width && size.height == image.height) return image;
  const std::vector<Taps> across = triangle_taps(image.width, size.width);
  const std::vector<Taps> down = triangle_taps(image.height, size.height);
  // Floats in one output row. The first pass changes only the width, so the buffer between the
  // passes has the new width but still the old height.
  const std::size_t stride = std::size_t{size.width} * 3;

  // Across first, into floats, then down; the inner loops run along rows.
  std::vector<float> between(stride * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + std::size_t{y} * image.width * 3;
    float* out = between.data() + std::size_t{y} * stride;
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const Taps& t = across[x];
      const float* w = t.weights.data();
      const std::uint8_t* p = row + t.first * 3;
      float r = 0, g = 0, b = 0;
      for (std::size_t k = 0, n = t.weights.size(); k < n; ++k, p += 3) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
      }
      out[0] = r;
      out[1] = g;
      out[2] = b;
      out += 3;
    }
  }

  RgbImage result{size.width, size.height, std::vector<std::uint8_t>(stride * size.height)};
  std::vector<float> sum(stride);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const Taps& t = down[y];
    // The sums build up over the source rows, so they must start from zero for each output row.
    std::fill(sum.begin(), sum.end(), 0.0f);
    float* acc = sum.data();
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const float* src = between.data() + (t.first + k) * stride;
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w * src[i];
    }
    std::uint8_t* out = result.pixels.data() + std::size_t{y} * stride;
    // The cast cuts off the fraction, so adding 0.5 rounds to nearest: 99.6 becomes 100. Clamping
    // comes first because the value must fit a byte. This is the only rounding to whole values in
    // both passes.
    for (std::size_t i = 0; i < stride; ++i)
      out[i] = static_cast<std::uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
  }
  return result;
}

// Gives nothing when decoding or encoding fails, or when the last round still exceeds max_bytes; a
// result of exactly max_bytes is accepted.
std::optional<std::string> fit_screenshot_jpeg(std::string_view bytes, const ScreenshotCodec& codec,
                                               std::uint64_t max_bytes) {
  std::optional<RgbImage> decoded = codec.decode(bytes, screenshot_allocation_limit);
  if (!decoded) return std::nullopt;
  RgbImage picture = std::move(*decoded);
  const auto size_of = [](const RgbImage& image) { return PictureSize{image.width, image.height}; };
  // The check is needed because fit_within() would enlarge a picture that is already small enough.
  if (picture.width > screenshot_max_side || picture.height > screenshot_max_side) {
    picture =
        resize_triangle(picture, fit_within(size_of(picture), {screenshot_max_side, screenshot_max_side}));
  }
  for (int round = 0; round < screenshot_rounds; ++round) {
    // The first quality that fits wins, so the order of the list decides which is preferred. All
    // are tried before the picture loses resolution.
    for (const int quality : screenshot_qualities) {
      std::optional<std::string> jpeg = codec.encode_jpeg(picture, quality);
      if (!jpeg) return std::nullopt;
      if (jpeg->size() <= max_bytes) return jpeg;
    }
    // No resize after the last round, as its result would not be encoded.
    if (round + 1 < screenshot_rounds) {
      // Three quarters of the current size, rounded down: 1600x900 becomes 1200x675, then 900x506.
      // Each round starts from the picture already reduced.
      const PictureSize smaller{3 * picture.width / 4, 3 * picture.height / 4};
      picture = resize_triangle(picture, fit_within(size_of(picture), smaller));
    }
  }
  return std::nullopt;
}

}  // namespace tavrin::bugreport
