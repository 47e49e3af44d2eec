// Random bytes, free space, the executable's path and thread names.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <thread>

#include "platform/disk_space.h"
#include "platform/random.h"
#include "platform/system_paths.h"
#include "platform/thread_name.h"
#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

// Both buffers start as zeros, so a fill that reported success but wrote nothing would leave them
// equal. Two random fills of 512 bits do not match by chance in practice.
TEST(Random, FillsTheBufferWithFreshBytes) {
  std::array<std::byte, 64> first{};
  std::array<std::byte, 64> second{};
  ASSERT_TRUE(fill_random(first));
  ASSERT_TRUE(fill_random(second));
  EXPECT_NE(first, second);
}

TEST(Random, AlphanumericTextUsesEveryCharacterAndNoOther) {
  auto text = random_alphanumeric(4000);
  ASSERT_TRUE(text);
  ASSERT_EQ(text->size(), 4000u);
  std::set<char> seen(text->begin(), text->end());
  // 26 capitals, 26 small letters and 10 digits make 62. Drawn evenly, each turns up about 65
  // times in 4000, so a missing one points to the generator and not to luck.
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_TRUE(std::ranges::all_of(*text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
  EXPECT_EQ(random_alphanumeric(0), "");
}

TEST(DiskSpace, ReportsTheVolumeOfAnExistingPath) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  auto space = available_space(dir.path());
  ASSERT_TRUE(space) << space.error().text();
  EXPECT_GT(*space, 0u);
  // A file stands for its volume too.
  auto of_file = available_space(dir / "file");
  ASSERT_TRUE(of_file) << of_file.error().text();
  EXPECT_GT(*of_file, 0u);
  // A path that does not exist is an error, not a volume with 0 bytes free.
  EXPECT_EQ(available_space(dir / "missing").error().kind(), ErrorKind::NotFound);
}

TEST(SystemPaths, CurrentExeIsThisTestProgram) {
  auto exe = current_exe();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  // stem() drops the extension, so the name matches with or without .exe; the test program must
  // keep this name.
  EXPECT_EQ(exe->stem(), "platform_tests");
  EXPECT_TRUE(fs::is_regular_file(*exe));
}

TEST(ThreadName, TruncatesOnAUtf8Boundary) {
  struct Row {
    std::string_view text;
    std::size_t max;
    std::string_view expected;
  };
  // The limit counts bytes. Fourteen letters and a two-byte é make 16, so the whole é goes and 14
  // bytes remain, while twelve letters and a three-byte € make exactly 15 and stay. The row with
  // an explicit length carries a zero byte, where the name must end.
  const Row rows[] = {
      {"game-wait", 15, "game-wait"},
      {"bug-report-uploader", 15, "bug-report-uplo"},
      {"pack-download-12", 15, "pack-download-1"},
      {"abcdefghijklmn\xC3\xA9", 15, "abcdefghijklmn"},              // é cut after its first byte
      {"abcdefghijklm\xE2\x82\xAC", 15, "abcdefghijklm"},            // € cut inside
      {"abcdefghijkl\xE2\x82\xAC", 15, "abcdefghijkl\xE2\x82\xAC"},  // € fits exactly
      {std::string_view("ab\0cd", 5), 15, "ab"},
      {"", 15, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(truncate_utf8(row.text, row.max), row.expected) << row.text;
}

TEST(ThreadName, NamesTheCallingThread) {
  // "token-refresh-" takes 14 bytes and the é the next two, so a cut at 15 would fall inside it.
  const std::string name = "token-refresh-\xC3\xA9-long";
  std::optional<std::string> seen;
  // A separate thread takes the name, and join() finishes before seen is read. A failed
  // ASSERT_TRUE leaves only the lambda; seen then stays empty and the comparison below fails as
  // well.
  std::jthread([&] {
    auto set = set_current_thread_name(name);
    ASSERT_TRUE(set) << set.error().text();
    auto read = current_thread_name();
    ASSERT_TRUE(read) << read.error().text();
    seen = *read;
  }).join();
  EXPECT_EQ(seen, system_thread_name(name));
  // Linux cuts it to its limit; Windows keeps it whole.
  EXPECT_TRUE(seen == "token-refresh-" || seen == name) << seen.value_or("(none)");
}

// The main thread's name is the process's on Linux (ps, pgrep): it stays the
// program's. Windows names every thread.
TEST(ThreadName, TheMainThreadKeepsTheProgramsNameOnLinux) {
  const auto before = current_thread_name();
  ASSERT_TRUE(before) << before.error().text();
  // Success is expected on Linux too, although the name stays as it was.
  ASSERT_TRUE(set_current_thread_name("main"));
  const auto after = current_thread_name();
  ASSERT_TRUE(after) << after.error().text();
#ifdef _WIN32
  EXPECT_EQ(*after, "main");
#else
  EXPECT_EQ(*after, *before);
  // Had the name been "main" from the start, the equality above would prove nothing.
  EXPECT_NE(*after, "main");
#endif
}

// "pack-download-10" is one byte over 15: its index stays and the text before it gives up the
// hyphen. A plain cut would turn workers 10 to 19 all into "pack-download-1", the name worker 1
// already has.
TEST(ThreadName, LongNamesKeepTheirIndexSoPoolWorkersDiffer) {
  // With a seventh é and "-12" the name has 17 bytes. The index takes two of the 15, and the 13
  // left would end in the middle of the seventh é, so that goes whole and 14 bytes remain.
  const std::string six = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 12 bytes
  const struct {
    std::string name;
    std::string expected;
  } rows[] = {
      {"pack-download-0", "pack-download-0"},
      {"pack-download-1", "pack-download-1"},
      {"pack-download-10", "pack-download10"},
      {"pack-download-31", "pack-download31"},
      {"bug-report-uploader", "bug-report-uplo"},
      {"OpenTelemetry.Traces.BatchProcessor", "OpenTelemetry.T"},
      {"OpenTelemetry.Logs.BatchProcessor", "OpenTelemetry.L"},
      {six + "-12", six + "-12"},         // 15 bytes: fits
      {six + "\xC3\xA9-12", six + "12"},  // never half a character
      {"1234567890123456", "123456789012345"},
  };
  for (const auto& row : rows) {
    const std::string kept = short_thread_name(row.name);
    EXPECT_EQ(kept, row.expected) << row.name;
    EXPECT_LE(kept.size(), max_thread_name_bytes) << row.name;
  }
}

}  // namespace
}  // namespace tavrin::platform
