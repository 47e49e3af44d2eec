/*
 * Checks the report payload and the picture arithmetic with no codec and no files. The payload
 * cases go through to_json() and compare whole texts, so member order and the absence of optional
 * members count as much as the values. Sizes come from a table of worked examples, and resampling
 * runs on tiny pictures built in memory, whose result can be computed by hand.
 */
#include "bugreport/payload.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/record.h"

namespace tavrin::bugreport {
namespace {

using core::json::Elements;
using core::json::Members;
using core::json::Value;

// The ideographic space U+3000 goes with the ASCII white space at the ends, while the line break
// inside the text stays. The array holding the text "session_id" must not pass for an object with
// that key, and a log size of 0 still writes "log", because the optional is set.
TEST(BuildReportPayload, WritesTheMembersInOrderWithOnlyTheOptionalOnesThatApply) {
  const Value snapshot(Members{{"version", Value::integer(1)}, {"session_id", Value("s-1")}});
  const Value traced(Members{{"session_id", Value("s-2")}, {"trace_id", Value("t-9")}});
  const struct {
    const char* name;
    PayloadInput input;
    std::string json;
  } cases[] = {
      {"no attachments",
       {.text = "  \n The map\ndoes not open \n\t\u3000",
        .game_version = "1.2.3",
        .snapshot = snapshot,
        .log_tail = "tail",
        .screenshot_sizes = {}},
       R"({"text":"The map\ndoes not open","game_version":"1.2.3","platform":"windows","session_id":"s-1",)"
       R"("snapshot":{"version":1,"session_id":"s-1"},"log_tail":"tail","screenshots":[]})"},
      {"screenshots, a trace id and a log",
       {.text = "x",
        .game_version = "launcher-2026.11.11-1",
        .snapshot = traced,
        .log_tail = "",
        .screenshot_sizes = {10, 2'097'152},
        .log_size = 4096},
       R"({"text":"x","game_version":"launcher-2026.11.11-1","platform":"windows","session_id":"s-2",)"
       R"("snapshot":{"session_id":"s-2","trace_id":"t-9"},"log_tail":"","screenshots":[)"
       R"({"content_type":"image/jpeg","size":10},{"content_type":"image/jpeg","size":2097152}],)"
       R"("trace_id":"t-9","log":{"content_type":"text/plain","size":4096}})"},
      {"a snapshot that is not an object",
       {.text = "x", .game_version = "v", .snapshot = Value(Elements{Value("session_id")}), .log_tail = "t"},
       R"({"text":"x","game_version":"v","platform":"windows","session_id":null,"snapshot":["session_id"],)"
       R"("log_tail":"t","screenshots":[]})"},
      {"a trace id that is not a text",
       {.text = "x",
        .game_version = "v",
        .snapshot = Value(Members{{"trace_id", Value::integer(7)}}),
        .log_tail = "t",
        .log_size = 0},
       R"({"text":"x","game_version":"v","platform":"windows","session_id":null,"snapshot":{"trace_id":7},)"
       R"("log_tail":"t","screenshots":[],"log":{"content_type":"text/plain","size":0}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::json::to_json(build_report_payload(c.input)), c.json) << c.name;
}

// For 4000 x 3000 the ratios are 1920/4000 = 0.48 and 1920/3000 = 0.64; the smaller gives 1920 x
// 1440. A target side of 0 makes the ratio 0, and both sides are then raised to 1.
TEST(FitWithin, ScalesBothSidesByTheSmallerRatioRounded) {
  const struct {
    PictureSize size;
    PictureSize target;
    PictureSize fitted;
  } cases[] = {
      {{4000, 3000}, {1920, 1920}, {1920, 1440}},
      {{3000, 4000}, {1920, 1920}, {1440, 1920}},
      {{1920, 1080}, {1440, 810}, {1440, 810}},
      // 1080 x 607 scaled by 607 / 810.
      {{1440, 810}, {1080, 607}, {1079, 607}},
      {{1921, 1}, {1920, 1920}, {1920, 1}},
      {{1, 5}, {0, 3}, {1, 1}},  // at least one pixel a side
      {{5, 2}, {3, 1}, {3, 1}},  // by the height ratio 1/2: 2.5 rounds half up
  };
  for (const auto& c : cases) {
    const PictureSize fitted = fit_within(c.size, c.target);
    EXPECT_EQ(fitted, c.fitted) << c.size.width << "x" << c.size.height << " in " << c.target.width << "x"
                                << c.target.height << " gave " << fitted.width << "x" << fitted.height;
  }
}

// One RGB triple is appended per pixel, so the buffer has no row padding. The product is 32-bit,
// which is ample for the small pictures used here.
RgbImage filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbImage image{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  return image;
}

TEST(ResizeTriangle, AveragesNeighboursAndKeepsFlatColour) {
  // Neither 97/40 nor 61/13 is a whole number, so the filter weights differ from pixel to pixel.
  // Flat colour survives only if they add up to one for each output pixel.
  const RgbImage flat = resize_triangle(filled(97, 61, 200, 30, 7), {40, 13});
  // An assertion rather than an expectation, since the loop below indexes three bytes at a time.
  ASSERT_EQ(flat.pixels.size(), 40u * 13u * 3u);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 3) {
    ASSERT_EQ(flat.pixels[i], 200);
    ASSERT_EQ(flat.pixels[i + 1], 30);
    ASSERT_EQ(flat.pixels[i + 2], 7);
  }

  RgbImage pair{2, 1, {0, 0, 0, 255, 255, 255}};
  // Both pixels weigh the same: (0 + 255) / 2 = 127.5, which must round to 128 and not be cut to
  // 127.
  EXPECT_EQ(resize_triangle(pair, {1, 1}).pixels, (std::vector<std::uint8_t>{128, 128, 128}));

  // Shrinking a ramp keeps it a ramp: every source pixel counts.
  RgbImage ramp{8, 1, {}};
  // The red values run from 0 to 7 * 32 = 224, so they fit a byte without wrapping.
  for (std::uint8_t x = 0; x < 8; ++x) ramp.pixels.insert(ramp.pixels.end(), {std::uint8_t(x * 32), 0, 0});
  const RgbImage half = resize_triangle(ramp, {4, 1});
  for (std::size_t x = 1; x < 4; ++x) EXPECT_GT(half.pixels[x * 3], half.pixels[(x - 1) * 3]);

  const RgbImage same = resize_triangle(pair, {2, 1});
  EXPECT_EQ(same.pixels, pair.pixels);
}

}  // namespace
}  // namespace tavrin::bugreport
