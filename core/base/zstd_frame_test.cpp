/*
 * Checks the bounded zstd decoder with frames built to order: with or without a stated size, with
 * a dictionary, a wide window or extra bytes. Accepted frames are compared byte for byte, refused
 * ones by the start of their error's debug text.
 */
#include "core/base/zstd_frame.h"

#include <gtest/gtest.h>

#include "testing/https_server.h"
#include "testing/release_builder.h"

namespace tavrin::core::patch {
namespace {

using testing::zstd_frame;
using testing::ZstdOptions;

// Turns a result into text so that one table can hold differing error kinds; "ok" can match none
// of the expected prefixes.
std::string outcome(const std::expected<std::string, ZstdLimitError>& result) {
  return result ? "ok" : result.error().debug();
}

TEST(ZstdFrame, DecodesOneFrameUpToItsLimit) {
  const std::string data = testing::pattern_bytes(100'000);
  auto exact = decode_zstd_limited(zstd_frame(data), data.size());
  ASSERT_TRUE(exact) << exact.error().debug();
  EXPECT_EQ(*exact, data);
  // Zero is a valid limit: the decoder works with a one-byte buffer and the empty frame leaves it
  // unused.
  EXPECT_EQ(decode_zstd_limited(zstd_frame(""), 0).value(), "");
  // Without a stated size the decoder stops one byte past the limit.
  EXPECT_EQ(decode_zstd_limited(zstd_frame(data, {.content_size = false}), data.size()).value(), data);
}

TEST(ZstdFrame, AReusedBufferHoldsOnlyTheFrameDecodedLast) {
  const std::string large = testing::pattern_bytes(300'000);
  const std::string small = "small";
  std::string buffer;
  for (const std::string* data : {&large, &small, &large}) {
    // The two forms grow the buffer differently: a stated size asks for that size plus one byte,
    // an unstated one doubles.
    for (const bool stated : {true, false}) {
      ASSERT_TRUE(decode_zstd_limited_into(zstd_frame(*data, {.content_size = stated}), 300'000, buffer));
      EXPECT_EQ(buffer, *data);
    }
  }
  EXPECT_FALSE(decode_zstd_limited_into(zstd_frame(large, {.content_size = false}), 299'999, buffer));
}

TEST(ZstdFrame, RefusesWhatTheLimitsForbid) {
  const std::string data = testing::pattern_bytes(100'000);
  // 3 MiB, because zstd can shrink the window to fit smaller content, and the frame would then not
  // be too wide. Its limit equals its size, so TooLarge cannot be the reason for the refusal.
  const std::string wide = testing::pattern_bytes(3 * 1024 * 1024);
  const struct {
    std::string name;
    std::string frame;
    std::uint64_t limit;
    std::string expected;
  } cases[] = {
      {"stated size over the limit", zstd_frame(data), data.size() - 1, "TooLarge"},
      {"unstated size over the limit", zstd_frame(data, {.content_size = false}), data.size() - 1,
       "TooLarge"},
      {"a byte after the frame", zstd_frame(data, {.trailing = "x"}), data.size(), "Trailing"},
      {"a second frame", zstd_frame(data) + zstd_frame("y"), data.size() + 1, "Trailing"},
      {"a dictionary", zstd_frame(data, {.dictionary_id = 77}), data.size(),
       "Zstd(OsError { kind: InvalidData, message: \"dictionary is forbidden\" "
       "})"},
      {"a window over 2 MiB", zstd_frame(wide, {.window_log = 22}), wide.size(), "Zstd("},
      {"a truncated frame", zstd_frame(data).substr(0, 100), data.size(), "Zstd("},
      {"no frame at all", "not zstd", data.size(), "Zstd("},
      {"nothing", "", data.size(), "Zstd("},
  };
  // Compared as prefixes: rows with a bare "Zstd(" leave the wording of the message to the
  // library.
  for (const auto& c : cases) {
    EXPECT_TRUE(outcome(decode_zstd_limited(c.frame, c.limit)).starts_with(c.expected))
        << c.name << ": " << outcome(decode_zstd_limited(c.frame, c.limit));
  }
}

}  // namespace
}  // namespace tavrin::core::patch
