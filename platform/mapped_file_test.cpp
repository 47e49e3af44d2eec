#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

std::string text_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Bytes that differ from page to page, so a view of the wrong place shows.
std::string varied_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7919 + i / 4096) % 251);
  return out;
}

TEST(MappedFile, ShowsTheWholeFileAndOutlivesItsHandle) {
  testing::TempDir dir;
  const std::string content = varied_bytes(1'000'003);
  testing::write_file(dir / "old", content);
  testing::write_file(dir / "empty", "");

  MappedFile mapped;
  {
    auto file = File::open(dir / "old", {.read = true});
    ASSERT_TRUE(file.has_value());
    auto map = MappedFile::map(*file);
    ASSERT_TRUE(map.has_value()) << map.error().text();
    mapped = std::move(*map);
  }
  EXPECT_EQ(text_of(mapped.bytes()), content);

  auto empty_file = File::open(dir / "empty", {.read = true});
  ASSERT_TRUE(empty_file.has_value());
  auto empty = MappedFile::map(*empty_file);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->bytes().empty());

  // A folder is never mapped (where it opens at all: Windows opens none here).
  if (auto folder = File::open(dir.path(), {.read = true})) {
    EXPECT_FALSE(MappedFile::map(*folder).has_value());
  }
}

}  // namespace
}  // namespace tavrin::platform
