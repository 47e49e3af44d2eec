#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/https_server.h"
#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

std::string text_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(MappedFile, ShowsTheWholeFileAndOutlivesItsHandle) {
  testing::TempDir dir;
  const std::string content = testing::pattern_bytes(1'000'003);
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

  auto folder = File::open(dir.path(), {.read = true});
  ASSERT_TRUE(folder.has_value());
  EXPECT_FALSE(MappedFile::map(*folder).has_value());
}

}  // namespace
}  // namespace tavrin::platform
