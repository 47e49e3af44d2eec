/*
 * Tests the platform file layer on a POSIX system against real files, each test that touches the
 * disk working in a TempDir of its own. Fixtures are mostly built, and results read back, with
 * std::filesystem, chmod and the testing helpers instead of the functions under test, so that a
 * fault cannot hide behind itself. Failures are checked by ErrorKind, often together with proof
 * that the files involved were left as they were. The umask, the file size limit and the SIGXFSZ
 * handler belong to the whole process, so the tests that change them put them back.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Permission bits with setuid, setgid and sticky, the file type masked off: 0100644 becomes 0644.
// stat follows links, so a link's path would give the mode of its target.
std::uint32_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(File, OpenOptionsAreCheckedAndMapped) {
  TempDir dir;
  write_file(dir / "present", "x");
  struct Row {
    const char* name;
    OpenOptions options;
    std::optional<ErrorKind> error;  // nullopt: opens
    // True where the refusal comes from the system and must carry its code. The InvalidInput rows
    // expect none, so an EINVAL passed on from the system would fail them.
    bool raw_code;
  };
  // The order counts: the second row needs "missing" to be absent, and the third one creates it.
  const Row rows[] = {
      {"present", {.read = true}, std::nullopt, false},
      {"missing", {.write = true}, ErrorKind::NotFound, true},
      {"missing", {.write = true, .create = true}, std::nullopt, false},
      {"present", {.write = true, .create_new = true}, ErrorKind::AlreadyExists, true},
      {"present", {}, ErrorKind::InvalidInput, false},
      {"present", {.read = true, .create = true}, ErrorKind::InvalidInput, false},
      {"present", {.append = true, .truncate = true}, ErrorKind::InvalidInput, false},
  };
  for (const auto& row : rows) {
    auto file = File::open(dir / row.name, row.options);
    if (!row.error) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a file that did open.
      EXPECT_TRUE(file) << row.name << ": " << file.error().text();
      continue;
    }
    ASSERT_FALSE(file) << row.name;
    EXPECT_EQ(file.error().kind(), *row.error) << file.error().debug();
    EXPECT_EQ(file.error().raw_code().has_value(), row.raw_code) << file.error().debug();
  }
}

TEST(File, ReadsWritesSeeksAndCuts) {
  TempDir dir;
  auto file = File::open(dir / "f", {.read = true, .write = true, .create = true});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all("hello world"));
  // The write left the offset at 11; seek returns the new absolute offset, here the start of
  // "world".
  ASSERT_EQ(file->seek(SeekFrom::Start, 6), 6u);
  std::array<std::byte, 5> word{};
  ASSERT_TRUE(file->read_exact(word));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(word.data()), word.size()), "world");
  ASSERT_TRUE(file->set_len(5));
  EXPECT_EQ(file->size(), 5u);
  // Two back from the end of the five bytes left is 3. Only "lo" remains for a five-byte buffer,
  // so read_exact has to report UnexpectedEof and not pass off a short read as success.
  ASSERT_EQ(file->seek(SeekFrom::End, -2), 3u);
  auto short_read = file->read_exact(word);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().kind(), ErrorKind::UnexpectedEof);
  ASSERT_TRUE(file->sync_all());
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read_file(dir / "f"), "hello");

  auto appender = File::open(dir / "f", {.write = true, .append = true});
  ASSERT_TRUE(appender);
  // Append mode overrides the offset at write time: the seek succeeds and reports 0, yet the "!"
  // must land after "hello" and not over its "h".
  ASSERT_EQ(appender->seek(SeekFrom::Start, 0), 0u);
  ASSERT_TRUE(appender->write_all("!"));
  appender->close();
  EXPECT_EQ(read_file(dir / "f"), "hello!");
}

TEST(FileOps, PathWithNulByteIsRefused) {
  TempDir dir;
  write_file(dir / "a", "x");
  // The explicit length of 7 keeps the NUL and what follows it in the string. A system call would
  // stop at the NUL and act on "a", which exists, so without a check both calls below would
  // succeed on the wrong file.
  auto path = dir.path() / std::string("a\0/../b", 7);
  auto metadata = symlink_metadata(path);
  ASSERT_FALSE(metadata);
  EXPECT_EQ(metadata.error().kind(), ErrorKind::InvalidInput);
  EXPECT_FALSE(File::open(path, {.read = true}));
}

TEST(FileOps, MetadataDescribesTheEntryItself) {
  TempDir dir;
  write_file(dir / "file", "12345");
  ::chmod((dir / "file").c_str(), 0444);
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time. Its quarter second shows up any conversion that drops the fraction.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
  fs::create_symlink(dir / "file", dir / "link");
  ASSERT_TRUE(hard_link(dir / "file", dir / "hard"));

  auto file = symlink_metadata(dir / "file");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->is_file());
  EXPECT_TRUE(file->read_only);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->mode, 0444u);
  EXPECT_EQ(file->last_write.time_since_epoch(),
            std::chrono::seconds(1'700'000'000) + std::chrono::milliseconds(250));

  auto link = symlink_metadata(dir / "link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is_link());
  // A lookup that followed the link would return the index of its target.
  EXPECT_NE(link->file_index, file->file_index);

  auto hard = symlink_metadata(dir / "hard");
  ASSERT_TRUE(hard);
  // A file index is unique only within its volume, so two names are the same file only when both
  // values agree.
  EXPECT_EQ(hard->volume_id, file->volume_id);
  EXPECT_EQ(hard->file_index, file->file_index);

  auto folder = symlink_metadata(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_dir());

  auto missing = symlink_metadata(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

// Clearing adds the owner's write bit alone, 0444 to 0644. Setting takes away all three write
// bits, 0666 to 0444, so the two are not inverses of each other.
TEST(FileOps, ClearingReadOnlyGrantsWriteToTheOwnerOnly) {
  Permissions permissions{0444};
  EXPECT_TRUE(permissions.read_only());
  permissions.set_read_only(false);
  EXPECT_EQ(permissions.mode, 0644u);
  permissions.mode = 0666;
  permissions.set_read_only(true);
  EXPECT_EQ(permissions.mode, 0444u);
}

TEST(FileOps, SetPermissionsRefusesALinkAndLeavesItsTarget) {
  TempDir dir;
  write_file(dir / "target", "x");
  ::chmod((dir / "target").c_str(), 0444);
  fs::create_symlink(dir / "target", dir / "link");
  // The target starts at 0444, so a followed link would show as 0644 in the next check.
  EXPECT_FALSE(set_permissions(dir / "link", Permissions{0644}));
  EXPECT_EQ(mode_of(dir / "target"), 0444u);

  ASSERT_TRUE(set_permissions(dir / "target", Permissions{0640}));
  EXPECT_EQ(mode_of(dir / "target"), 0640u);
}

TEST(FileOps, MakeExecutableAddsExecuteWhereReadIsAndRefusesLinks) {
  TempDir dir;
  // Each read bit brings the execute bit of the same class: 0640 has read for owner and group,
  // which adds 0110 and gives 0750. The last pair checks that a mode already complete stays as it
  // is.
  const std::pair<std::uint32_t, std::uint32_t> modes[] = {
      {0600, 0700}, {0644, 0755}, {0640, 0750}, {0755, 0755}};
  for (const auto& [before, after] : modes) {
    write_file(dir / "program", "x");
    ::chmod((dir / "program").c_str(), before);
    ASSERT_TRUE(make_executable(dir / "program"));
    EXPECT_EQ(mode_of(dir / "program"), after) << std::oct << before;
  }
  ::chmod((dir / "program").c_str(), 0600);
  // The mode has just gone back to 0600, so following the link would leave 0700 for the final
  // check to find.
  fs::create_symlink(dir / "program", dir / "link");
  EXPECT_FALSE(make_executable(dir / "link"));
  EXPECT_FALSE(make_executable(dir.path()));
  EXPECT_EQ(mode_of(dir / "program"), 0600u);
}

TEST(FileOps, ReplaceFileMovesOverTheTarget) {
  TempDir dir;
  write_file(dir / "new", "new contents");
  write_file(dir / "old", "old");
  ASSERT_TRUE(replace_file(dir / "new", dir / "old"));
  EXPECT_EQ(read_file(dir / "old"), "new contents");
  // Only one name is left, so the file was moved and not copied.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old"});

  // The source went with the first move. The failure must come without harm to the target.
  auto missing = replace_file(dir / "new", dir / "old");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(read_file(dir / "old"), "new contents");
}

TEST(FileOps, MoveFileNoReplaceRefusesAnyTakenName) {
  TempDir dir;
  write_file(dir / "from", "new");
  write_file(dir / "file", "old");
  fs::create_directory(dir / "folder");
  // A check that follows links would call this name free, since the link leads nowhere, but the
  // link itself occupies it.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* taken : {"file", "folder", "dangling"}) {
    auto moved = move_file_no_replace(dir / "from", dir / taken);
    ASSERT_FALSE(moved) << taken;
    EXPECT_EQ(moved.error().kind(), ErrorKind::AlreadyExists) << taken;
  }
  EXPECT_EQ(read_file(dir / "file"), "old");
  ASSERT_TRUE(move_file_no_replace(dir / "from", dir / "free"));
  EXPECT_EQ(read_file(dir / "free"), "new");
  EXPECT_FALSE(fs::exists(dir / "from"));
}

TEST(FileOps, CopyFileOverwritesAndCarriesThePermissionBits) {
  TempDir dir;
  std::string big(600 * 1024, 'x');  // more than one copy buffer
  // One odd byte makes position matter; in a uniform string, chunks written in the wrong order
  // would go unnoticed.
  big[123'456] = 'y';
  write_file(dir / "from", big);
  ::chmod((dir / "from").c_str(), 0640);
  // The old target is 100 KiB longer than the source, so a copy that does not cut it would leave a
  // tail of "z".
  write_file(dir / "to", std::string(700 * 1024, 'z'));
  // The qualifier is needed: the path arguments also bring in std::filesystem::copy_file by
  // argument-dependent lookup, and an unqualified call would be ambiguous.
  auto copied = platform::copy_file(dir / "from", dir / "to");
  ASSERT_TRUE(copied) << copied.error().text();
  EXPECT_EQ(*copied, big.size());
  EXPECT_EQ(read_file(dir / "to"), big);
  EXPECT_EQ(mode_of(dir / "to"), 0640u);

  fs::create_directory(dir / "folder");
  EXPECT_FALSE(platform::copy_file(dir / "folder", dir / "to"));

  // Onto itself or its own hard link: refused, and the data survives.
  ASSERT_TRUE(hard_link(dir / "from", dir / "twin"));
  // Both names lead to the same data, so the copy must recognise the file before it truncates the
  // target; otherwise it would empty its own source.
  for (const char* name : {"from", "twin"}) {
    auto onto_itself = platform::copy_file(dir / "from", dir / name);
    ASSERT_FALSE(onto_itself) << name;
    EXPECT_EQ(onto_itself.error().kind(), ErrorKind::InvalidInput);
  }
  EXPECT_EQ(read_file(dir / "from"), big);
}

// The previous file stays at hand under a second name, the file itself
// untouched: a link where the volume has them; what a copy could not get
// past is reported as it is.
TEST(FileOps, KeepFileCopyLinksAndReportsWhatACopyCannotMend) {
  TempDir dir;
  write_file(dir / "x", "previous");
  ::chmod((dir / "x").c_str(), 0550);
  ASSERT_TRUE(keep_file_copy(dir / "x", dir / "x.old", dir / "x.old.tmp"));
  const auto file = symlink_metadata(dir / "x");
  const auto kept = symlink_metadata(dir / "x.old");
  ASSERT_TRUE(file && kept);
  // Same identity means a hard link was made, not a copy.
  EXPECT_TRUE(kept->same_file(*file));
  EXPECT_EQ(read_file(dir / "x"), "previous");
  EXPECT_EQ(mode_of(dir / "x"), 0550u);
  // X.new replaces X in one step; the previous file is still X.old.
  write_file(dir / "x.new", "new");
  // The rename changes only what the name "x" refers to. "x.old" still refers to the earlier file,
  // which is why a link is enough to keep it.
  ASSERT_TRUE(replace_file(dir / "x.new", dir / "x"));
  EXPECT_EQ(read_file(dir / "x.old"), "previous");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"x", "x.old"}));

  // Since the replacement, x and x.old are different files. The name is therefore held by
  // something else, not by a link left from an earlier attempt.
  auto taken = keep_file_copy(dir / "x", dir / "x.old", dir / "x.old.tmp");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind(), ErrorKind::AlreadyExists);
  auto missing = keep_file_copy(dir / "gone", dir / "gone.old", dir / "gone.old.tmp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  // Neither failure may leave a scratch file behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"x", "x.old"}));
}

// The copy where links fail: never a part-written file at its name.
TEST(FileOps, CopyFileIntoPlaceGoesThroughItsScratchFile) {
  TempDir dir;
  std::string big(20'000, 'x');  // more than one copy buffer
  big[12'345] = 'y';
  write_file(dir / "from", big);
  ::chmod((dir / "from").c_str(), 0440);
  // A leftover scratch file must neither block the copy nor show up in its result.
  write_file(dir / "to.tmp", "left by a copy cut off earlier");
  ASSERT_TRUE(copy_file_into_place(dir / "from", dir / "to", dir / "to.tmp"));
  EXPECT_EQ(read_file(dir / "to"), big);
  EXPECT_EQ(mode_of(dir / "to"), 0440u);
  const auto from = symlink_metadata(dir / "from");
  const auto to = symlink_metadata(dir / "to");
  ASSERT_TRUE(from && to);
  // Unlike the kept link in the test above, this must be a separate file, so later changes to one
  // cannot reach the other.
  EXPECT_FALSE(to->same_file(*from));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"from", "to"}));

  auto taken = copy_file_into_place(dir / "from", dir / "to", dir / "to.tmp");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind(), ErrorKind::AlreadyExists);
  auto not_new = copy_to_new_file(dir / "from", dir / "to");
  ASSERT_FALSE(not_new);
  EXPECT_EQ(not_new.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(dir / "to"), big);
}

TEST(FileOps, CreateDirAllAcceptsAnExistingFolderOnly) {
  TempDir dir;
  ASSERT_TRUE(create_dir_all(dir / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(create_dir_all(dir / "a" / "b"));
  write_file(dir / "file", "x");
  // A file in the way is refused both as the last component and, below, as a parent.
  EXPECT_FALSE(create_dir_all(dir / "file"));
  EXPECT_FALSE(create_dir_all(dir / "file" / "below"));
}

// Whatever the process's umask lets through, a new file or folder is closed
// to group and others; create_dir never takes a folder that is already there.
TEST(FileOps, WhatIsCreatedIsTheOwnersAlone) {
  TempDir dir;
  // With a umask of 0 the modes seen are exactly those requested; a strict umask would hide a
  // request that is too wide. Results are only stored until it is restored, because a failing
  // ASSERT returns at once and would leave 0 in force for later tests.
  const mode_t previous = ::umask(0);
  auto file = File::open(dir / "lock", {.read = true, .write = true, .create = true});
  const bool folders = create_dir_all(dir / "a" / "b").has_value();
  auto made = create_dir(dir / "c");
  ::umask(previous);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(folders);
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(mode_of(dir / "lock"), 0600u);
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(dir / "c"), 0700u);

  EXPECT_EQ(create_dir(dir / "c").error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(create_dir(dir / "lock").error().kind(), ErrorKind::AlreadyExists);
  // Unlike create_dir_all, create_dir does not make missing parents.
  EXPECT_EQ(create_dir(dir / "missing" / "d").error().kind(), ErrorKind::NotFound);
}

TEST(FileOps, RemoveDirAllRemovesLinksWithoutFollowingThem) {
  TempDir dir;
  fs::create_directories(dir / "outside" / "kept");
  write_file(dir / "outside" / "kept" / "file", "keep me");
  fs::create_directories(dir / "tree" / "sub" / "deeper");
  write_file(dir / "tree" / "sub" / "deeper" / "file", "x");
  ::chmod((dir / "tree" / "sub" / "deeper" / "file").c_str(), 0444);
  // Following this link, the next one or top-link during removal would reach the files under
  // "outside", which the last read shows intact.
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "sub" / "folder-link");
  fs::create_symlink(dir / "outside" / "kept" / "file", dir / "tree" / "file-link");
  fs::create_directory_symlink(dir / "outside", dir / "top-link");

  ASSERT_TRUE(remove_dir_all(dir / "tree"));
  // symlink_status looks at the entry itself; plain exists would follow a link and call a dangling
  // one gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  // A link given as the tree is removed itself.
  ASSERT_TRUE(remove_dir_all(dir / "top-link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
  EXPECT_EQ(read_file(dir / "outside" / "kept" / "file"), "keep me");

  EXPECT_EQ(remove_dir_all(dir / "tree").error().kind(), ErrorKind::NotFound);
  write_file(dir / "plain", "x");
  EXPECT_FALSE(remove_dir_all(dir / "plain"));
  EXPECT_TRUE(fs::exists(dir / "plain"));
}

TEST(FileOps, RemoveFileRemovesALinkButNotItsTarget) {
  TempDir dir;
  write_file(dir / "target", "x");
  fs::create_symlink(dir / "target", dir / "link");
  ASSERT_TRUE(remove_file(dir / "link"));
  EXPECT_TRUE(fs::exists(dir / "target"));
  EXPECT_EQ(remove_file(dir / "link").error().kind(), ErrorKind::NotFound);
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(remove_file(dir / "folder"));
}

TEST(FileOps, ReadDirListsEntriesWithTheirOwnTypes) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  // The link leads to a folder but must be listed as a link: a recursive delete that goes by these
  // types would otherwise enter it.
  fs::create_directory_symlink(dir / "folder", dir / "link");
  auto entries = read_dir(dir.path());
  ASSERT_TRUE(entries);
  // Directory order is unspecified, so the entries are sorted before being checked by index. The
  // count of three also shows that "." and ".." are left out.
  std::ranges::sort(*entries, {}, &DirEntry::name);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "file");
  EXPECT_EQ((*entries)[0].type, FileType::File);
  EXPECT_EQ((*entries)[1].name, "folder");
  EXPECT_EQ((*entries)[1].type, FileType::Directory);
  EXPECT_EQ((*entries)[2].name, "link");
  EXPECT_EQ((*entries)[2].type, FileType::Symlink);
  EXPECT_EQ((*entries)[2].path, dir / "link");
  EXPECT_EQ(read_dir(dir / "missing").error().kind(), ErrorKind::NotFound);
}

TEST(FileOps, CanonicalizeResolvesLinks) {
  TempDir dir;
  fs::create_directories(dir / "real" / "sub");
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto resolved = canonicalize(dir / "link" / "." / "sub");
  ASSERT_TRUE(resolved);
  // Compared with the canonical form and not with dir / "real" / "sub", because the temporary
  // folder may itself lie behind a link.
  EXPECT_EQ(*resolved, fs::canonical(dir / "real" / "sub"));
  EXPECT_EQ(canonicalize(dir / "missing").error().kind(), ErrorKind::NotFound);
}

TEST(TempFile, IsNamedPrivateAndDeletedWhenDropped) {
  TempDir dir;
  fs::path path;
  {
    auto temp = TempFile::create_in(dir.path());
    ASSERT_TRUE(temp);
    // Kept outside the block, so the path can still be checked once the TempFile has gone.
    path = temp->path();
    EXPECT_EQ(path.parent_path(), dir.path());
    auto name = path.filename().string();
    // ".tmp" and six random characters make ten.
    ASSERT_EQ(name.size(), 10u);
    EXPECT_TRUE(name.starts_with(".tmp"));
    EXPECT_TRUE(std::ranges::all_of(name.substr(4),
                                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
    EXPECT_EQ(mode_of(path), 0600u);
    ASSERT_TRUE(temp->file().write_all("x"));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(TempFile::create_in(dir / "missing").error().kind(), ErrorKind::NotFound);
}

TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNothingElse) {
  TempDir dir;
  // Longer than the new content, so writing over it in place without a cut would leave a tail.
  write_file(dir / "prefs.json", "a much longer old content");
  ASSERT_TRUE(write_file_atomic(dir / "prefs.json", "new"));
  EXPECT_EQ(read_file(dir / "prefs.json"), "new");
  // Here no target exists yet and the content is empty; the file must still appear.
  ASSERT_TRUE(write_file_atomic(dir / "fresh.json", ""));
  EXPECT_EQ(read_file(dir / "fresh.json"), "");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fresh.json", "prefs.json"}));
}

// Makes writes beyond `bytes` fail with EFBIG, as a full disk would fail them.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered. The hard limit stays, since a process without privileges could
  // not raise it again afterwards.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited{bytes, saved_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // By default SIGXFSZ ends the process; once it is ignored, the write returns EFBIG instead.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  // The limit is restored before the handler, so the signal stays ignored for as long as the low
  // limit holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

TEST(WriteFileAtomic, FailedWriteKeepsTheOldFileAndNoTemporary) {
  TempDir dir;
  write_file(dir / "accounts.json", "old accounts");
  {
    // The limit covers every file the process writes, so it lasts for this block only.
    FileSizeLimit limit(4096);
    // 65,536 bytes against a limit of 4,096: the failure comes in the write itself, before
    // anything can replace the target.
    auto written = write_file_atomic(dir / "accounts.json", std::string(64 * 1024, 'n'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), ErrorKind::StorageFull) << written.error().debug();
  }
  EXPECT_EQ(read_file(dir / "accounts.json"), "old accounts");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"accounts.json"});
}

TEST(WriteFileAtomic, FailedMoveKeepsTheTargetAndNoTemporary) {
  TempDir dir;
  // A file cannot be renamed over a folder, so the content can be written but the final move
  // fails. This covers the cleanup at the last step, where the test above covers the write.
  fs::create_directories(dir / "target" / "inside");
  auto written = write_file_atomic(dir / "target", "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
}

}  // namespace
}  // namespace tavrin::platform
