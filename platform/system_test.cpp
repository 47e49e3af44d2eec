// Random bytes, free space, per-user folders, the executable's path and
// thread names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_TRUE(std::ranges::all_of(*text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
  EXPECT_EQ(random_alphanumeric(0), "");
}

TEST(DiskSpace, ReportsTheVolumeOfAnExistingPath) {
  testing::TempDir dir;
  auto space = available_space(dir.path());
  ASSERT_TRUE(space) << space.error().text();
  EXPECT_GT(*space, 0u);
  EXPECT_EQ(available_space(dir / "missing").error().kind(), ErrorKind::NotFound);
}

// Sets or clears an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(SystemPaths, FollowXdgWithHomeFallbacks) {
  struct Row {
    std::optional<std::string> xdg_config;
    std::optional<std::string> xdg_data;
    fs::path config;
    fs::path data;
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, "/home/p/.config", "/home/p/.local/share"},
      {"/xdg/config", "/xdg/data", "/xdg/config", "/xdg/data"},
      {"", "", "/home/p/.config", "/home/p/.local/share"},
      {"relative/config", "relative/data", "/home/p/.config", "/home/p/.local/share"},
  };
  ScopedEnv home("HOME", "/home/p");
  for (const auto& row : rows) {
    ScopedEnv config("XDG_CONFIG_HOME", row.xdg_config);
    ScopedEnv data("XDG_DATA_HOME", row.xdg_data);
    EXPECT_EQ(user_config_dir(), row.config);
    EXPECT_EQ(user_data_dir(), row.data);
  }
}

TEST(SystemPaths, CurrentExeIsThisTestProgram) {
  auto exe = current_exe();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "platform_tests");
  EXPECT_TRUE(fs::is_regular_file(*exe));
}

TEST(ThreadName, TruncatesOnAUtf8Boundary) {
  struct Row {
    std::string_view text;
    std::size_t max;
    std::string_view expected;
  };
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
  std::optional<std::string> seen;
  std::jthread([&] {
    ASSERT_TRUE(set_current_thread_name("token-refresh-\xC3\xA9-long"));
    auto name = current_thread_name();
    if (name) seen = *name;
  }).join();
  EXPECT_EQ(seen, "token-refresh-");
}

TEST(ThreadName, LongNamesKeepTheirIndexSoPoolWorkersDiffer) {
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
    const std::string kept = system_thread_name(row.name);
    EXPECT_EQ(kept, row.expected) << row.name;
    EXPECT_LE(kept.size(), max_thread_name_bytes) << row.name;
  }
}

}  // namespace
}  // namespace tavrin::platform
