/*
 * Checks the retry rule, the open modes, the error context and the file replacement helpers
 * against real files on Linux. FakeClock stands in for the Sleeper where the pauses matter and
 * records them, so a test can compare the exact sequence or show that a failure was not retried.
 * The replacement tests look at both the returned PatchError and what is left on disk, because a
 * refused or failed move must leave links' targets and the folder's contents as expected.
 */
#include "core/base/file_retry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "testing/child_process.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tavrin::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Duration;
using platform::ErrorKind;
using platform::OsError;
using testing::FakeClock;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Uses lstat so that a link would report its own mode, and masks off the file type bits so that
// results compare directly with values such as 0640.
std::uint32_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Negative, so it cannot be mistaken for an errno value, which is positive.
constexpr int own_error = -1;  // an error without a raw OS code
constexpr int success = 0;

TEST(RetryFileOp, RetriesOnlyFilesInUseWithGrowingPauses) {
  struct Row {
    std::vector<int> outcomes;  // errno per attempt, or success / own_error
    int attempts;
    std::vector<Duration> pauses;
    bool succeeds;
  };
  // Five pauses lie between six attempts; the sixth failure is returned without another pause.
  const std::vector<Duration> all_pauses{50ms, 100ms, 200ms, 400ms, 800ms};
  // Each row ends in a success that stops the loop. In the failing rows that success must stay
  // unreached: one retry too many would turn the result into a success. In the third row ETXTBSY
  // costs 50 ms and EBUSY 100 ms, then ENOENT ends the series at the third attempt.
  const Row rows[] = {
      {{EBUSY, EBUSY, EBUSY, EBUSY, EBUSY, EBUSY, success}, 6, all_pauses, false},
      {{ETXTBSY, ETXTBSY, success}, 3, {50ms, 100ms}, true},
      {{ETXTBSY, EBUSY, ENOENT, success}, 3, {50ms, 100ms}, false},
      {{ENOENT, success}, 1, {}, false},
      {{ENOSPC, success}, 1, {}, false},
      {{EACCES, success}, 1, {}, false},
      {{EPERM, success}, 1, {}, false},
      {{own_error, success}, 1, {}, false},
      {{success}, 1, {}, true},
  };
  for (const auto& row : rows) {
    FakeClock clock;
    int attempts = 0;
    auto result = retry_file_op(
        [&]() -> std::expected<int, OsError> {
          // The counter is also the index of the next outcome, so after the call it holds the
          // number of attempts made.
          int outcome = row.outcomes[attempts++];
          if (outcome == success) return attempts;
          if (outcome == own_error) return std::unexpected(OsError(ErrorKind::InvalidInput, "bad options"));
          return std::unexpected(OsError::from_code(outcome));
        },
        clock);
    SCOPED_TRACE(::testing::PrintToString(row.outcomes));
    EXPECT_EQ(attempts, row.attempts);
    EXPECT_EQ(clock.sleeps(), row.pauses);
    ASSERT_EQ(result.has_value(), row.succeeds);
    if (!result) {
      // The last attempt's error, unchanged.
      int last = row.outcomes[row.attempts - 1];
      // An error made without an OS code must come back without one, not with a made-up number.
      EXPECT_EQ(result.error().raw_code(), last == own_error ? std::nullopt : std::optional(last));
    }
  }
}

TEST(RetryFileOp, OpeningARunningProgramForWritingIsRetriedThenReported) {
  // Linux refuses to write a running executable (ETXTBSY): a real file in use.
  TempDir dir;
  auto child = testing::ChildProcess::spawn(testing::lock_holder_path(), {(dir / "lock").string(), "shared"});
  ASSERT_TRUE(child);
  // Waiting for this line proves that the program is already executing, which is what makes the
  // kernel refuse the open below.
  ASSERT_EQ(child->read_line(), "locked");  // running until we drop it
  FakeClock clock;
  auto file = retry_open_write(testing::lock_holder_path(), clock);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().raw_code(), ETXTBSY);
  EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{50ms, 100ms, 200ms, 400ms, 800ms}));

  // The clock already holds the first call's pauses, so only the error is checked this time.
  auto with_context = open_for_writing(testing::lock_holder_path(), clock);
  ASSERT_FALSE(with_context);
  EXPECT_EQ(classify_file_error(with_context.error().get<PatchError::Filesystem>()->source),
            FileErrorClass::InUse);
}

TEST(RetryFileOp, MembersOpenWithTheirOwnOptions) {
  TempDir dir;
  FakeClock clock;
  write_file(dir / "existing", "0123456789");
  EXPECT_EQ(retry_open_write(dir / "missing", clock).error().kind(), ErrorKind::NotFound);
  // The failed open must not have created the file.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(retry_create_new(dir / "existing", clock).error().kind(), ErrorKind::AlreadyExists);

  // Writing starts at offset 0 and replaces two of the ten bytes; the other eight must survive.
  ASSERT_TRUE(retry_open_create_write(dir / "existing", clock)->write_all("ab"));
  EXPECT_EQ(read_file(dir / "existing"), "ab23456789");  // not truncated
  // The offset equals the file's present length, as a resumed download would pass it.
  ASSERT_TRUE(retry_open_partial(dir / "existing", 10, clock)->write_all("!"));
  EXPECT_EQ(read_file(dir / "existing"), "ab23456789!");  // resumed: appended
  ASSERT_TRUE(retry_open_partial(dir / "existing", 0, clock)->write_all("new"));
  EXPECT_EQ(read_file(dir / "existing"), "new");  // fresh start: truncated
  EXPECT_TRUE(retry_open_lock_file(dir / "store.lock", clock));
  EXPECT_TRUE(fs::exists(dir / "store.lock"));
  // Covers all calls above: neither NotFound nor AlreadyExists is a passing failure, so no pause
  // was taken.
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(AttachFsContext, WrapsAFailureWithOperationPathAndSource) {
  fs::path path = "/games/tavrin/file.bin";
  auto ok = attach_fs_context(std::expected<int, OsError>(7), "open file", path);
  EXPECT_EQ(ok, 7);
  // The void case takes the other branch of the template's if constexpr.
  EXPECT_TRUE(attach_fs_context(std::expected<void, OsError>(), "remove file", path));

  std::expected<platform::File, PatchError> failed = [] {
    fs::path temporary = "/games/tavrin/file.bin";
    return attach_fs_context(FileResult(std::unexpected(OsError::from_code(ENOENT))), "open for writing",
                             temporary);
  }();  // the caller's path is gone; the error keeps its own copy
  ASSERT_FALSE(failed);
  const auto* fs_error = failed.error().get<PatchError::Filesystem>();
  ASSERT_NE(fs_error, nullptr);
  EXPECT_EQ(fs_error->operation, "open for writing");
  EXPECT_EQ(fs_error->path, path);
  EXPECT_EQ(fs_error->source.raw_code(), ENOENT);
  // The operation completes "Could not", and ENOENT is neither in use nor denied, so the general
  // hint closes the text.
  EXPECT_EQ(failed.error().text(),
            "Could not open for writing \"/games/tavrin/file.bin\": No such file or directory (os error 2). "
            "Check the installation folder and retry");
  // Compares addresses: source() must point at the error stored inside, not at a copy.
  EXPECT_EQ(failed.error().source(), &fs_error->source);
}

TEST(ClearReadOnly, MissingPathIsFine) {
  TempDir dir;
  EXPECT_TRUE(clear_read_only(dir / "missing"));
  // A missing parent folder counts as a missing path too.
  EXPECT_TRUE(clear_read_only(dir / "missing" / "below"));
}

TEST(ClearReadOnly, LinkIsUnsafeAndItsTargetUntouched) {
  TempDir dir;
  write_file(dir / "target", "x");
  ::chmod((dir / "target").c_str(), 0444);
  fs::create_symlink(dir / "target", dir / "link");
  // Following this link would report NotFound, which counts as success; it must be refused as a
  // link instead.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* name : {"link", "dangling"}) {
    auto cleared = clear_read_only(dir / name);
    ASSERT_FALSE(cleared) << name;
    EXPECT_TRUE(cleared.error().is<PatchError::UnsafePath>()) << cleared.error().debug();
  }
  EXPECT_EQ(mode_of(dir / "target"), 0444u);
}

TEST(ClearReadOnly, ReadOnlyFileGetsOnlyTheBitCleared) {
  TempDir dir;
  write_file(dir / "file", "x");
  ::chmod((dir / "file").c_str(), 0440);
  ASSERT_TRUE(clear_read_only(dir / "file"));
  // Only the owner's write bit is added; the group stays read-only.
  EXPECT_EQ(mode_of(dir / "file"), 0640u);
  ASSERT_TRUE(clear_read_only(dir / "file"));  // already writable: unchanged
  EXPECT_EQ(mode_of(dir / "file"), 0640u);
}

TEST(ClearReadOnly, ReadOnlyFolderIsLeftAlone) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  ::chmod((dir / "folder").c_str(), 0555);
  ASSERT_TRUE(clear_read_only(dir / "folder"));
  EXPECT_EQ(mode_of(dir / "folder"), 0555u);
}

TEST(ClearReadOnly, UnreadableAttributesAreReportedWithContext) {
  TempDir dir;
  // The explicit length of 8 keeps the bytes after the NUL. Such a name cannot be handed to the
  // system, which gives a failure other than NotFound, since that one would pass as success.
  auto path = dir.path() / std::string("bad\0name", 8);
  auto cleared = clear_read_only(path);
  ASSERT_FALSE(cleared);
  const auto* fs_error = cleared.error().get<PatchError::Filesystem>();
  ASSERT_NE(fs_error, nullptr);
  EXPECT_EQ(fs_error->operation, "read file attributes");
}

TEST(RenameIntoPlace, ReplacesAReadOnlyDestination) {
  TempDir dir;
  write_file(dir / "new", "new");
  write_file(dir / "current.json", "old");
  ::chmod((dir / "current.json").c_str(), 0444);
  ASSERT_TRUE(rename_into_place(dir / "new", dir / "current.json"));
  EXPECT_EQ(read_file(dir / "current.json"), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"current.json"});
}

TEST(RenameIntoPlace, FailedMoveNamesTheDestination) {
  TempDir dir;
  FakeClock clock;
  // The missing destination gets through clear_read_only, so the error comes from the move, where
  // the source is missing.
  auto renamed = rename_into_place(dir / "missing", dir / "current.json", clock);
  ASSERT_FALSE(renamed);
  const auto* fs_error = renamed.error().get<PatchError::Filesystem>();
  ASSERT_NE(fs_error, nullptr);
  EXPECT_EQ(fs_error->operation, "rename into destination");
  EXPECT_EQ(fs_error->path, dir / "current.json");
  EXPECT_EQ(fs_error->source.kind(), ErrorKind::NotFound);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(RenameIntoPlace, LinkDestinationIsUnsafeAndNothingMoves) {
  TempDir dir;
  write_file(dir / "new", "new");
  write_file(dir / "elsewhere", "kept");
  fs::create_symlink(dir / "elsewhere", dir / "current.json");
  // The refusal comes from clear_read_only, before the move is tried.
  auto renamed = rename_into_place(dir / "new", dir / "current.json");
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().is<PatchError::UnsafePath>());
  EXPECT_EQ(read_file(dir / "new"), "new");
  EXPECT_EQ(read_file(dir / "elsewhere"), "kept");
}

TEST(PersistTempFile, MovesTheFileIntoPlace) {
  TempDir dir;
  write_file(dir / "update.json", "old");
  auto temp = platform::TempFile::create_in(dir.path());
  ASSERT_TRUE(temp);
  ASSERT_TRUE(temp->file().write_all("journal"));
  // persist_temp_file ignores the result of closing, so a write error has to surface here.
  ASSERT_TRUE(temp->file().sync_all());
  ASSERT_TRUE(persist_temp_file(std::move(*temp), dir / "update.json"));
  EXPECT_EQ(read_file(dir / "update.json"), "journal");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"update.json"});
}

TEST(PersistTempFile, FailedMoveLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder with something in it cannot be replaced by a file. clear_read_only lets folders
  // through, so the move itself fails.
  fs::create_directories(dir / "update.json" / "in-the-way");
  auto temp = platform::TempFile::create_in(dir.path());
  ASSERT_TRUE(temp);
  ASSERT_TRUE(temp->file().write_all("journal"));
  auto persisted = persist_temp_file(std::move(*temp), dir / "update.json");
  ASSERT_FALSE(persisted);
  EXPECT_EQ(persisted.error().get<PatchError::Filesystem>()->operation, "rename into destination");
  // The temporary file was created in this same folder, so a leftover would show up in the list.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"update.json"});
}

TEST(HasNonIdentifierChar, AcceptsOnlyLettersDigitsHyphensAndUnderscores) {
  // The accented letter is two bytes outside ASCII, and the last row needs its explicit length to
  // keep the NUL in the text.
  const std::pair<std::string_view, bool> rows[] = {
      {"", false},
      {"abcXYZ019-_", false},
      {"a.b", true},
      {"a b", true},
      {"a/b", true},
      {"caf\xC3\xA9", true},
      {std::string_view("a\0", 2), true},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(has_non_identifier_char(text), expected) << text;
}

}  // namespace
}  // namespace tavrin::core
