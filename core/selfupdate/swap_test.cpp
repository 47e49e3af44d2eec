/*
 * Drives the launcher update swap on real temporary folders: files of a staged release go into an
 * install folder under a journal, and the swap is then committed or rolled back. Most tests fill
 * both folders, run the swap and compare snapshots of the whole install folder, so that a stray
 * leftover fails a test as surely as wrong content does. Checkpoint actions look into the folder
 * between two steps, or damage it there to force a failure. A roll-back starts either from the
 * `AppliedSwap` in memory or from the journal on disk, and several tests hold both to the same
 * result.
 */
#include "core/selfupdate/swap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/checkpoint.h"
#include "platform/debug_format.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tavrin::core::selfupdate {
namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using Snapshot = std::map<std::string, std::string>;

// Every entry below `folder` by relative path: a file's content, "<dir>" or
// "<link>".
Snapshot snapshot(const fs::path& folder) {
  Snapshot out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    // Forward slashes on every platform, so that the expected maps can spell names like
    // "lib/ui.so" once.
    const std::string name = fs::relative(it->path(), folder).generic_string();
    // The link test has to come first: `is_directory()` follows links, so a link to a folder would
    // otherwise be recorded as "<dir>".
    if (it->is_symlink()) {
      out[name] = "<link>";
    } else if (it->is_directory()) {
      out[name] = "<dir>";
    } else {
      out[name] = read_file(it->path());
    }
  }
  return out;
}

void put(const fs::path& path, std::string_view contents) {
  // Creates the missing parents, which lets a test turn a name into a full folder just by putting
  // a file below it, as with "a.old/inside".
  fs::create_directories(path.parent_path());
  write_file(path, contents);
}

// Runs `action` at every checkpoint while it lives.
class ScopedCheckpointAction {
 public:
  // The action is stored before the hook is set, and the destructor undoes this in reverse, so the
  // hook can't call an empty function. Use one instance at a time: a second one would replace the
  // first one's action, and whichever ends first clears the hook for both.
  explicit ScopedCheckpointAction(std::function<void(std::string_view)> action) {
    current() = std::move(action);
    platform::set_checkpoint_hook([](std::string_view step) { current()(step); });
  }
  ~ScopedCheckpointAction() {
    platform::set_checkpoint_hook(nullptr);
    current() = nullptr;
  }

 private:
  // One static slot shared by all instances, because the hook's lambda captures nothing and has to
  // find the action without an object.
  static std::function<void(std::string_view)>& current() {
    static std::function<void(std::string_view)> action;
    return action;
  }
};

// GoogleTest builds a new fixture for each test, so no test sees another one's folders. `install`
// begins empty, and a test adds the "previous" files itself.
class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(staged);
    fs::create_directories(install);
  }

  // The sequence 12 comes back in the journal text that some tests compare byte for byte or
  // measure, so changing it here breaks them.
  std::expected<AppliedSwap, SwapError> apply(const std::vector<std::string>& files) {
    return apply_update_swap(staged, install, files, {.sequence = 12});
  }

  // The helper's roll-back of `swap`, or the launcher's from the journal it left.
  std::expected<void, platform::OsError> roll_back(AppliedSwap swap, bool at_startup) {
    if (!at_startup) return roll_back_update_swap(std::move(swap));
    // Works from the files in `install` alone and ignores `swap`. The returned flag, whether there
    // was a journal to roll back, is dropped here; tests that need it call the function directly.
    auto rolled_back = roll_back_unfinished_update(install);
    if (!rolled_back) return std::unexpected(std::move(rolled_back.error()));
    return {};
  }

  // Must stay above `staged` and `install`: members are initialised in the order of their
  // declaration, and both paths are built from it.
  TempDir dir;
  const fs::path staged = dir / "staged";
  const fs::path install = dir / "install";
};

// A "." is dropped in the middle of a path but refused at its start, while ".." is refused
// wherever it stands. Backslashes separate like slashes, so "a\\b" gives a/b and "\\x" counts as
// absolute. "c:x" is refused too, although it has no slash and would be a plain file name on
// POSIX.
TEST(JoinReleasePath, JoinsPlainNamesAndRefusesEverythingElse) {
  TempDir dir;
  const struct {
    const char* release_path;
    const char* joined;  // nullptr: refused as unsafe
  } cases[] = {
      {"a/b", "a/b"},
      {"a/./b", "a/b"},
      {"a//b", "a/b"},
      {"a\\b", "a/b"},
      {"a/b/", "a/b"},
      {".hidden", ".hidden"},
      {"../x", nullptr},
      {"a/../x", nullptr},
      {"./x", nullptr},
      {".", nullptr},
      {"/x", nullptr},
      {"\\x", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"C:/x", nullptr},
      {"c:x", nullptr},
      {"", nullptr},
      {"a/..", nullptr},
  };
  for (const auto& c : cases) {
    auto joined = join_release_path(dir.path(), c.release_path);
    if (c.joined) {
      // ASSERT rather than EXPECT, since the next line dereferences the result.
      ASSERT_TRUE(joined) << c.release_path << ": " << joined.error().text();
      EXPECT_EQ(*joined, dir / c.joined) << c.release_path;
    } else {
      ASSERT_FALSE(joined) << c.release_path;
      EXPECT_EQ(joined.error().kind(), ErrorKind::InvalidInput) << c.release_path;
      // The message quotes the path as the release spelled it, before any separator is normalised.
      EXPECT_EQ(joined.error().text(), "unsafe path " + platform::debug_quote(c.release_path));
    }
  }
}

// The base may itself be reached through a link, but no component below it may be one. "sub-link"
// is refused even though it points to a folder inside the same base: the target doesn't matter.
// The joined "file" need not exist.
TEST(JoinReleasePath, RefusesALinkBelowTheBaseButNotAbove) {
  TempDir dir;
  fs::create_directories(dir / "real" / "sub");
  fs::create_directory_symlink(dir / "real", dir / "linked-base");
  fs::create_directory_symlink(dir / "real" / "sub", dir / "real" / "sub-link");

  EXPECT_TRUE(join_release_path(dir / "linked-base", "sub/file"));
  auto refused = join_release_path(dir / "real", "sub-link/file");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            (dir / "real" / "sub-link").string() + " is a link; refusing to follow it");
}

// Nothing is staged here, so a name that slipped through the check would fail later with another
// error text. Each case must therefore fail on the names alone.
TEST_F(SwapTest, ReleaseNamesAreCheckedBeforeAnythingIsTouched) {
  put(install / "a.dll", "previous");
  // The launcher's start-up tidy-up deletes the helper's copies beside it.
  const std::string helper(update_helper_program_name);
  using platform::debug_quote;
  // Replacing "a.dll" needs the names a.dll.new, a.dll.old and a.dll.old.tmp for itself, so a
  // release may not contain them. Names are compared after separators are normalised and without
  // regard to case: "X//A.dll.old" becomes x/a.dll.old and collides with "x/a.dll". Case folding
  // goes beyond ASCII, as the pair that differs only in its accented capital shows. The helper's
  // names are reserved even when the release doesn't list the helper.
  const struct {
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {{"a.dll", "A.DLL.new"}, R"("a.dll" collides with the new file of another release file)"},
      {{"a.dll", "a.dll.old.tmp"}, R"("a.dll" collides with the old.tmp file of another release file)"},
      {{"x/a.dll", "X//A.dll.old"}, R"("x/a.dll" collides with the old file of another release file)"},
      {{"a.dll", "Self-Update.Pending"}, R"("Self-Update.Pending" is the name of the update journal)"},
      {{"./self-update.pending/"}, R"("./self-update.pending/" is the name of the update journal)"},
      {{"Update-Healthy"}, R"("Update-Healthy" is the name of the update-healthy marker)"},
      {{"a.dll", "update-healthy/a.txt"},
       R"("update-healthy/a.txt" lies under the name of the update-healthy marker)"},
      {{"./SELF-UPDATE.PENDING//x"},
       R"("./SELF-UPDATE.PENDING//x" lies under the name of the update journal)"},
      {{"a/b", "a//b"}, R"("a//b" names the same file as another release file)"},
      {{"a.dll", "A.dll"}, R"("A.dll" names the same file as another release file)"},
      {{"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
       "\"\xC3\xA9t\xC3\xA9\" names the same file as another release file"},
      {{"a.dll", helper + ".NEW"},
       debug_quote(helper + ".NEW") + " collides with the new file of the update helper"},
      {{helper, helper + ".old"},
       debug_quote(helper) + " collides with the old file of another release file"},
      {{helper + ".old.tmp"},
       debug_quote(helper + ".old.tmp") + " collides with the old.tmp file of the update helper"},
      {{"a.dll", ".TMPab12Z9"}, R"(".TMPab12Z9" has the name of a temporary file of the update journal)"},
      {{"a.dll", "lib/.tmpAB12z9"},
       R"("lib/.tmpAB12z9" has the name of a temporary file of the launcher update)"},
      {{"Self-Update.Kept"},
       R"("Self-Update.Kept" is the name of the update journal's record of kept files)"},
      {{"a.dll", "self-update.lock/x"},
       R"("self-update.lock/x" lies under the name of the launcher update lock)"},
      {{"a.dll", "../escape"}, R"(unsafe path "../escape")"},
      {{"a.dll", "./a"}, R"(unsafe path "./a")"},
  };
  // The folder holds a real a.dll, so the comparison would also notice a file that was renamed,
  // kept or deleted before the refusal.
  const Snapshot before = snapshot(install);
  for (const auto& c : cases) {
    auto swapped = apply(c.files);
    ASSERT_FALSE(swapped) << c.error;
    EXPECT_EQ(swapped.error().text(), c.error);
    EXPECT_EQ(swapped.error().os_error().kind(), ErrorKind::InvalidInput) << c.error;
    EXPECT_EQ(snapshot(install), before) << c.error;
  }
}

// The journal's name is reserved only at the top of the install folder, unlike the ".tmp" names,
// which the test above sees refused in "lib" as well.
TEST_F(SwapTest, TheJournalNameInsideASubfolderIsAnOrdinaryFile) {
  put(staged / "sub" / "self-update.pending", "fine");
  auto swapped = apply({"sub/self-update.pending"});
  ASSERT_TRUE(swapped) << swapped.error().text();
  // The commit deletes the journal at the top; the read after it shows that the file of the same
  // name in the subfolder survives.
  ASSERT_TRUE(commit_update_swap(std::move(*swapped)));
  EXPECT_EQ(read_file(install / "sub" / "self-update.pending"), "fine");
}

// Two things are wrong at once. The unsafe path alone would give InvalidInput, so AlreadyExists
// proves that the journal is looked for first.
TEST_F(SwapTest, AnExistingJournalRefusesTheSwapBeforeAnyOtherCheck) {
  put(install / "self-update.pending", "{}");
  auto swapped = apply({"../unsafe"});
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().os_error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(swapped.error().text(), "an earlier launcher update has not been rolled back or committed");
}

TEST_F(SwapTest, SwapKeepsPreviousFilesUntilTheCommit) {
  put(install / "launcher", "launcher 11");
  put(install / "lib" / "ui.so", "ui 11");
  put(install / "dropped.txt", "only in 11");
  // Three leftovers that the swap has to clear by itself: launcher.old must end up holding version
  // 11, extra.txt.new must give way to the new copy, and the temporary journal must disappear.
  // dropped.txt is not in the release list and must outlive both the swap and the commit.
  put(install / "launcher.old", "stale copy of an earlier update");
  put(install / "extra.txt.new", "stale copy of an earlier swap");
  put(install / ".tmpQ7x9Zk", "journal of a swap stopped dead");
  put(staged / "launcher", "launcher 12");
  put(staged / "lib" / "ui.so", "ui 12");
  put(staged / "extra.txt", "new in 12");
  // A read-only staged file, to show that its copy can still be moved into place and keeps its
  // mode.
  fs::permissions(staged / "extra.txt", fs::perms::owner_read | fs::perms::group_read);

  auto swapped = apply({"launcher", "lib/ui.so", "extra.txt"});
  ASSERT_TRUE(swapped) << swapped.error().text();
  EXPECT_EQ(swapped->journal, install / "self-update.pending");
  // Each previous file is kept by its identity, beside the journal too.
  KeptRecord kept_record;
  std::vector<SwapEntry> expected_entries;
  for (const auto& [name, existed] :
       {std::pair{"launcher", true}, {"lib/ui.so", true}, {"extra.txt", false}}) {
    std::optional<FileIdentity> kept;
    // Identities are read from X.old after the swap, as that is the name the previous file now
    // has. extra.txt had no previous file, so its entry carries no identity and the kept record
    // leaves it out.
    if (existed) {
      auto old = platform::symlink_metadata(install / (std::string(name) + ".old"));
      ASSERT_TRUE(old) << name;
      // The count starts at the file clock's own epoch, which differs between standard libraries.
      // A time before it would wrap in the unsigned cast, which does no harm as the value is only
      // compared for equality.
      const auto modified =
          std::chrono::duration_cast<std::chrono::nanoseconds>(old->last_write.time_since_epoch());
      kept = FileIdentity{old->volume_id, old->file_index, old->size,
                          static_cast<std::uint64_t>(modified.count())};
      kept_record.files.push_back({.path = name,
                                   .volume = kept->volume,
                                   .file = kept->file,
                                   .size = kept->size,
                                   .modified = kept->modified});
    }
    expected_entries.push_back({install / name, existed, kept});
  }
  // The entries follow the order of the release list, and so does the journal text below.
  EXPECT_EQ(swapped->entries, expected_entries);
  EXPECT_EQ(parse_kept_record(read_file(install / "self-update.kept")), kept_record);
  // The kept record contains file indexes and times that change with each run, so it is checked by
  // parsing above and taken out before the literal comparison.
  Snapshot swapped_files = snapshot(install);
  swapped_files.erase("self-update.kept");
  EXPECT_EQ(swapped_files,
            (Snapshot{{"dropped.txt", "only in 11"},
                      {"extra.txt", "new in 12"},
                      {"launcher", "launcher 12"},
                      {"launcher.old", "launcher 11"},
                      {"lib", "<dir>"},
                      {"lib/ui.so", "ui 12"},
                      {"lib/ui.so.old", "ui 11"},
                      {"self-update.pending",
                       R"({"target":{"sequence":12},"files":[{"path":"launcher","existed":true},)"
                       R"({"path":"lib/ui.so","existed":true},{"path":"extra.txt","existed":false}]})"}}));
  const auto staged_meta = platform::symlink_metadata(staged / "extra.txt");
  const auto installed_meta = platform::symlink_metadata(install / "extra.txt");
  ASSERT_TRUE(staged_meta && installed_meta);
  EXPECT_TRUE(installed_meta->read_only);
  EXPECT_EQ(installed_meta->mode, staged_meta->mode) << "the staged file's permission bits travel along";

  // The commit removes the X.old copies, the journal and the kept record, and leaves only the new
  // files and what the release didn't list.
  ASSERT_TRUE(commit_update_swap(std::move(*swapped)));
  EXPECT_EQ(snapshot(install), (Snapshot{{"dropped.txt", "only in 11"},
                                         {"extra.txt", "new in 12"},
                                         {"launcher", "launcher 12"},
                                         {"lib", "<dir>"},
                                         {"lib/ui.so", "ui 12"}}));
}

// At every step of the swap and of the roll-back each target is a whole
// file, the previous or the new one: X.old is kept beside X (by a hard link
// where the volume has them) before the journal, X.new replaces X in one
// step, and X.old replaces X the same way back.
TEST_F(SwapTest, EveryTargetNamesAWholeFileAtEveryStep) {
  put(install / "launcher", "launcher 11");
  put(install / "lib" / "ui.so", "ui 11");
  put(staged / "launcher", "launcher 12");
  put(staged / "lib" / "ui.so", "ui 12");
  put(staged / "extra.txt", "new in 12");
  const Snapshot before = snapshot(install);

  // extra.txt is left out because it has no previous version and so may be missing at some steps.
  const char* const targets[] = {"launcher", "lib/ui.so"};
  std::vector<std::string> steps;
  std::size_t kept_count = 0;
  // Stays in force for the swap and the roll-back alike, so `steps` records both in one list. A
  // failed ASSERT in here leaves only the lambda, not the test.
  ScopedCheckpointAction look([&](std::string_view step) {
    steps.emplace_back(step);
    for (const char* name : targets) {
      ASSERT_TRUE(fs::exists(install / name)) << name << " at " << step;
      const std::string content = read_file(install / name);
      EXPECT_TRUE(content.ends_with(" 11") || content.ends_with(" 12")) << name << " at " << step;
    }
    if (step == "pass2.kept") {
      // The previous file is kept as a second name of itself.
      const fs::path target = install / targets[kept_count++];
      const auto kept = platform::symlink_metadata(path_with_suffix(target, "old"));
      const auto current = platform::symlink_metadata(target);
      ASSERT_TRUE(kept && current);
      // Holds only where the temporary folder's volume supports hard links.
      EXPECT_TRUE(kept->same_file(*current)) << target;
    }
  });
  auto swapped = apply({"launcher", "lib/ui.so", "extra.txt"});
  ASSERT_TRUE(swapped) << swapped.error().text();
  ASSERT_TRUE(roll_back_update_swap(std::move(*swapped)));
  // With three files the first pass copies three times, but the second keeps only two and takes
  // inventory of three. The journal is placed before the first "pass3.replaced", so there is no
  // moment at which a target is already new and no record of it exists. The roll-back removes the
  // journal last, so that one stopped halfway can be started again.
  EXPECT_EQ(steps,
            (std::vector<std::string>{
                "pass1.copied", "pass1.copied", "pass1.copied", "pass2.kept", "pass2.inventoried",
                "pass2.kept", "pass2.inventoried", "pass2.inventoried", "journal.written", "journal.placed",
                "pass3.replaced", "pass3.replaced", "pass3.replaced", "rollback.restored",
                "rollback.restored", "rollback.restored", "rollback.cleaned", "rollback.journal_removed"}));
  EXPECT_EQ(snapshot(install), before);
}

TEST_F(SwapTest, RollBackRestoresThePreviousFilesAndIsIdempotent) {
  put(install / "launcher", "launcher 11");
  put(staged / "launcher", "launcher 12");
  put(staged / "extra.txt", "new in 12");
  const Snapshot before = snapshot(install);

  auto swapped = apply({"launcher", "extra.txt"});
  ASSERT_TRUE(swapped) << swapped.error().text();
  // The swap reserves X.old.tmp for each file it handles, so the roll-back deletes this one
  // although the swap didn't leave it there.
  put(install / "launcher.old.tmp", "reserved name");
  // Passes a copy, since the same swap is rolled back again below.
  ASSERT_TRUE(roll_back_update_swap(*swapped));
  EXPECT_EQ(snapshot(install), before);
  ASSERT_TRUE(roll_back_update_swap(*swapped)) << "a second roll-back finds nothing left to do";
  EXPECT_EQ(snapshot(install), before);
}

TEST_F(SwapTest, AStagedFolderOrMissingFileFailsThePassOfCopiesAndDeletesThem) {
  put(install / "a", "previous a");
  put(staged / "a", "new a");
  fs::create_directories(staged / "folder");
  const Snapshot before = snapshot(install);

  // "a" is listed first, so its copy is already beside the target when "folder" fails. The
  // snapshot shows that a.new is deleted again.
  auto swapped = apply({"a", "folder"});
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().text(), (staged / "folder").string() + " is not a regular file");
  EXPECT_EQ(snapshot(install), before);

  // Can run straight after the first failure because that one left no journal, which would have
  // stopped this call with AlreadyExists.
  swapped = apply({"a", "missing"});
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().os_error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(snapshot(install), before);
}

// Builds a list whose journal is exactly as large as the limit, proves this with the encoder, then
// adds one byte. Nothing is staged, so if copying began first the error would be about a missing
// file instead.
TEST_F(SwapTest, AJournalOverTheLimitIsRefusedBeforeAnyCopy) {
  // {"target":{"sequence":12},"files":[ ... ]} around entries of
  // {"path":"...","existed":true} joined by commas.
  const std::size_t frame = std::string(R"({"target":{"sequence":12},"files":[]})").size();
  const std::size_t entry_overhead = std::string(R"({"path":"","existed":true},)").size();
  const std::size_t name_bytes = 1000;
  std::vector<std::string> files;
  // Each entry is counted with a comma, one too many in total. Here the frame is 37 bytes and an
  // entry's overhead 27, so two names of 1000 bytes give 36 + 2 * 1027 = 2090.
  std::size_t size = frame - 1;  // the last entry has no comma
  for (int i = 0; size + entry_overhead + name_bytes <= max_journal_bytes; ++i) {
    std::string name = std::to_string(i);
    // The leading number keeps the names distinct once they are padded, so the duplicate check
    // can't refuse the list first.
    name.resize(name_bytes, 'x');
    files.push_back(name);
    size += entry_overhead + name_bytes;
  }
  // The loop stops when another full entry would not fit; the last name is stretched by the bytes
  // that remain, which brings the journal to the limit exactly.
  files.back().append(max_journal_bytes - size, 'y');

  SelfUpdateJournal journal{.target = {.sequence = 12}};
  for (const auto& f : files) journal.files.push_back({.path = f, .existed = true});
  auto encoded = encode_swap_journal(journal);
  ASSERT_TRUE(encoded) << encoded.error().text();
  EXPECT_EQ(encoded->size(), max_journal_bytes);

  files.back() += 'z';
  auto swapped = apply(files);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().text(), "the launcher release lists too many files to journal");
  EXPECT_TRUE(fs::is_empty(install));
}

// Files are replaced in list order, so the failure at "c" finds a and b already new, c still
// previous and d, which had no previous file, not yet placed. The roll-back has to deal with all
// three states.
TEST_F(SwapTest, ARenamingFailureRestoresEveryFileAtOnce) {
  put(install / "a", "a 11");
  put(install / "b", "b 11");
  put(install / "c", "c 11");
  for (const char* name : {"a", "b", "c", "d"}) put(staged / name, std::string(name) + " 12");
  const Snapshot before = snapshot(install);

  int replaced = 0;
  ScopedCheckpointAction sabotage([&](std::string_view step) {
    // After the second file is in place, the third copy vanishes.
    if (step == "pass3.replaced" && ++replaced == 2) fs::remove(install / "c.new");
  });
  auto swapped = apply({"a", "b", "c", "d"});
  ASSERT_FALSE(swapped);
  // `File` means that a step failed and the folder was put back; `NotRestored`, in the next test,
  // means that the roll-back failed as well.
  EXPECT_TRUE(swapped.error().is<SwapError::File>());
  EXPECT_EQ(swapped.error().os_error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(snapshot(install), before) << "no X.new, no X.old, no journal remain";
}

TEST_F(SwapTest, AFailedImmediateRollBackIsReportedAndTheJournalStaysForLater) {
  put(install / "a", "a 11");
  put(staged / "a", "a 12");
  put(staged / "b", "b 12");

  ScopedCheckpointAction sabotage([&](std::string_view step) {
    // b.blocked is only a marker that the sabotage has been done. It acts once, right after "a"
    // was replaced and before "b" is.
    if (step != "pass3.replaced" || fs::exists(install / "b.blocked")) return;
    // Without its copy "b" can't be placed, which is what starts the immediate roll-back.
    fs::remove(install / "b.new");
    // "a" becomes a folder that cannot be set aside onto a full folder.
    fs::remove(install / "a");
    put(install / "a" / "inside", "x");
    // The name a.new is free by now, as the copy was moved onto "a". A full folder there leaves no
    // place to set the folder "a" aside.
    put(install / "a.new" / "inside", "x");
    put(install / "b.blocked", "");
  });
  auto swapped = apply({"a", "b"});
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().is<SwapError::NotRestored>());
  EXPECT_TRUE(swapped.error().text().ends_with("; the previous files could not be fully restored"))
      << swapped.error().text();
  EXPECT_TRUE(fs::exists(install / "self-update.pending"));
  // This is now the only copy of version 11, so a failed roll-back must not delete it, nor the
  // journal that says where it belongs.
  EXPECT_EQ(read_file(install / "a.old"), "a 11");

  // Once the obstacle is gone, the launcher's start-up roll-back completes.
  fs::remove_all(install / "a.new");
  fs::remove(install / "b.blocked");
  auto rolled_back = roll_back_unfinished_update(install);
  ASSERT_TRUE(rolled_back) << rolled_back.error().text();
  EXPECT_TRUE(*rolled_back);
  // A folder set aside cannot be deleted as a file; it stays under X.new.
  EXPECT_EQ(snapshot(install), (Snapshot{{"a", "a 11"}, {"a.new", "<dir>"}, {"a.new/inside", "x"}}));
}

TEST_F(SwapTest, AFailedFileStepNamesTheFile) {
  put(install / "a", "a 11");
  put(staged / "a", "a 12");
  put(staged / "sub" / "b", "b 12");
  put(install / "sub", "a file where the folder would go");
  const Snapshot before = snapshot(install);
  // "a" is copied before "sub/b" fails, so the snapshot also covers the clean-up of a.new. The
  // error names the folder that could not be made, not the file meant to go into it.
  auto swapped = apply({"a", "sub/b"});
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().text().ends_with(" at path " + (install / "sub").string()))
      << swapped.error().text();
  EXPECT_EQ(snapshot(install), before);

  fs::remove(install / "sub");
  // A stale a.old is normally deleted to free the name, but a folder with something in it can't be
  // deleted as a file.
  put(install / "a.old" / "inside", "a folder where a stale copy would be");
  swapped = apply({"a", "sub/b"});
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().text().ends_with(" at path " + (install / "a.old").string()))
      << swapped.error().text();
}

// Windows lets the files a process runs from be renamed but never replaced
// or deleted: the launcher's own file moves aside at its start-up roll-back
// and the previous one takes its name at once; nothing is deleted while the
// name is missing, and the copy set aside stays for the next start.
TEST_F(SwapTest, ARunningFileThatCanOnlyBeRenamedIsSetAsideAndKeptUntilTheNextStart) {
  put(install / "launcher", "launcher 11");
  put(install / "data", "data 11");
  put(staged / "launcher", "launcher 12");
  put(staged / "data", "data 12");
  auto swapped = apply({"launcher", "data"});
  ASSERT_TRUE(swapped) << swapped.error().text();
  // Read after the swap, so this is the identity of the new launcher, the file a roll-back has to
  // move out of the way.
  auto running = platform::symlink_metadata(install / "launcher");
  ASSERT_TRUE(running);
  // Listing the file here makes the roll-back treat it as running, so the rename-only path can be
  // tested on any platform without a live process.
  swapped->running_files = {*running};

  std::vector<std::string> steps;
  ScopedCheckpointAction look([&](std::string_view step) {
    steps.emplace_back(step);
    if (step == "rollback.set_aside") {
      EXPECT_FALSE(fs::exists(install / "launcher"));
      EXPECT_EQ(read_file(install / "launcher.new"), "launcher 12");
      EXPECT_EQ(read_file(install / "launcher.old"), "launcher 11");
    }
  });
  ASSERT_TRUE(roll_back_update_swap(std::move(*swapped)));
  // The first "rollback.restored" belongs to data, although launcher leads the list: at
  // "rollback.set_aside" launcher.old has not been moved back yet.
  EXPECT_EQ(steps, (std::vector<std::string>{"rollback.restored", "rollback.set_aside", "rollback.restored",
                                             "rollback.cleaned", "rollback.journal_removed"}));
  EXPECT_EQ(snapshot(install),
            (Snapshot{{"data", "data 11"}, {"launcher", "launcher 11"}, {"launcher.new", "launcher 12"}}));
}

TEST_F(SwapTest, CommitThatCannotDeleteTheJournalKeepsEveryOldCopy) {
  put(install / "a", "a 11");
  put(staged / "a", "a 12");
  auto swapped = apply({"a"});
  ASSERT_TRUE(swapped) << swapped.error().text();
  fs::remove(install / "self-update.pending");
  // A folder with content under the journal's name can't be deleted as a file, so the commit fails
  // at that step.
  put(install / "self-update.pending" / "blocker", "");

  EXPECT_FALSE(commit_update_swap(*swapped));
  // The journal has to go before the old copies. Were a.old deleted first and the journal left,
  // the next start would try to roll back with nothing to restore from.
  EXPECT_EQ(read_file(install / "a.old"), "a 11");
}

// The state is laid out by hand, each file stopped at a different point, and there is no
// self-update.kept. The roll-back must then accept X.old without a recorded identity.
TEST(RollBackUnfinishedUpdate, RestoresWhatTheJournalRecorded) {
  TempDir dir;
  put(dir / "a.dll", "a new");
  put(dir / "a.dll.old", "a previous");
  put(dir / "a.dll.new", "left over");
  // Recorded as not existing before, so rolling back means deleting it, together with its reserved
  // b.dll.old.tmp.
  put(dir / "b.dll", "b new");
  put(dir / "b.dll.old.tmp", "reserved");
  put(dir / "c.dll", "c untouched");     // existed, but its X.old was never made
  put(dir / "d.dll.old", "d previous");  // stopped between renaming d.dll away and d.dll.new in
  put(dir / "d.dll.new", "d new");
  put(dir / "e.dll", "e previous");  // stopped once e.dll was kept as e.dll.old, before e.dll.new came
  // Both names now mean one file. On POSIX a rename between two links to the same file succeeds
  // without doing anything, so a plain rename would leave e.dll.old behind; the expected snapshot
  // has no such name.
  fs::create_hard_link(dir / "e.dll", dir / "e.dll.old");
  put(dir / "e.dll.new", "e new");
  put(dir / "self-update.pending", R"({"target":{"sequence":3},"files":[{"path":"a.dll","existed":true},)"
                                   R"({"path":"b.dll","existed":false},{"path":"c.dll","existed":true},)"
                                   R"({"path":"d.dll","existed":true},{"path":"e.dll","existed":true}]})");
  auto rolled_back = roll_back_unfinished_update(dir.path());
  ASSERT_TRUE(rolled_back) << rolled_back.error().text();
  EXPECT_TRUE(*rolled_back);
  EXPECT_EQ(snapshot(dir.path()), (Snapshot{{"a.dll", "a previous"},
                                            {"c.dll", "c untouched"},
                                            {"d.dll", "d previous"},
                                            {"e.dll", "e previous"}}));

  rolled_back = roll_back_unfinished_update(dir.path());
  ASSERT_TRUE(rolled_back);
  EXPECT_FALSE(*rolled_back) << "no journal, nothing to do";
}

// A journal that can't be used must stop the roll-back before the first change, even with an
// a.dll.old ready to be restored. The last case lists no files at all and is still refused, for
// its unknown key.
TEST(RollBackUnfinishedUpdate, LeavesAnUnusableJournalAndEveryFileAlone) {
  const struct {
    const char* name;
    std::string journal;
    std::string error;
  } cases[] = {
      {"too large", std::string(max_journal_bytes + 1, ' '), "update journal too large"},
      {"unsafe path", R"({"target":{"sequence":3},"files":[{"path":"../a.dll","existed":true}]})",
       R"(unsafe path "../a.dll")"},
      {"unknown key", R"({"target":{"sequence":3},"files":[],"x":1})", "unknown field `x`"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    put(dir / "a.dll", "a new");
    put(dir / "a.dll.old", "a previous");
    put(dir / "self-update.pending", c.journal);
    const Snapshot before = snapshot(dir.path());
    auto rolled_back = roll_back_unfinished_update(dir.path());
    ASSERT_FALSE(rolled_back) << c.name;
    // Only the start is compared, which leaves room for the parser to add details such as a
    // position.
    EXPECT_TRUE(rolled_back.error().text().starts_with(c.error))
        << c.name << ": " << rolled_back.error().text();
    EXPECT_EQ(snapshot(dir.path()), before) << c.name;
  }
}

// The roll-back puts back only what the swap kept: a stale copy of an
// earlier update, or another program's file, that has taken X.old's name
// since stays where it is, X stays whole, and the roll-back says so, in the
// helper and at the launcher's start alike.
TEST_F(SwapTest, AnXOldThatThisSwapDidNotKeepIsNeverMovedOverX) {
  put(install / "launcher", "launcher 11");
  put(staged / "launcher", "launcher 12");
  for (const bool at_startup : {false, true}) {
    SCOPED_TRACE(at_startup ? "at the launcher's start" : "in the helper");
    auto swapped = apply({"launcher"});
    ASSERT_TRUE(swapped) << swapped.error().text();
    // Removing the kept copy first makes the stale one a new file rather than the same file
    // rewritten. Should the volume reuse the file index, the size still differs: 5 bytes against
    // 11.
    fs::remove(install / "launcher.old");
    put(install / "launcher.old", "stale");
    auto rolled_back = roll_back(std::move(*swapped), at_startup);
    ASSERT_FALSE(rolled_back);
    EXPECT_EQ(rolled_back.error().text(),
              (install / "launcher.old").string() + " is not the copy this update kept; left it in place");
    EXPECT_EQ(read_file(install / "launcher"), "launcher 12");
    EXPECT_EQ(read_file(install / "launcher.old"), "stale");
    EXPECT_TRUE(fs::exists(install / "self-update.pending")) << "left for another try";
    // The player puts the previous launcher back by hand.
    put(install / "launcher", "launcher 11");
    fs::remove(install / "launcher.old");
    // The second round needs this: with the journal still in place `apply` would refuse to begin.
    fs::remove(install / "self-update.pending");
  }
}

// A release that adds folders leaves none behind when it is rolled back, in
// the helper or from the journal at the launcher's start; a folder that was
// there before stays, empty or not.
TEST_F(SwapTest, ARollBackRemovesTheFoldersTheSwapCreated) {
  put(install / "launcher", "launcher 11");
  // Exists beforehand but is empty, so after the roll-back it looks just like a folder the swap
  // made. Only the record of created folders tells them apart.
  fs::create_directories(install / "plugins");
  put(staged / "launcher", "launcher 12");
  put(staged / "plugins" / "p.so", "new plugin");
  put(staged / "tools" / "bin" / "tool", "new tool");
  put(staged / "tools" / "readme", "new readme");
  const Snapshot before = snapshot(install);
  const std::vector<std::string> files = {"launcher", "plugins/p.so", "tools/bin/tool", "tools/readme"};
  for (const bool at_startup : {false, true}) {
    SCOPED_TRACE(at_startup ? "at the launcher's start" : "in the helper");
    auto swapped = apply(files);
    ASSERT_TRUE(swapped) << swapped.error().text();
    // Only folders the swap made are recorded, so plugins is missing, and tools appears once
    // although two files need it. Parents come before children, so removing them as empty folders
    // has to begin at the end of the list.
    EXPECT_EQ(parse_kept_record(read_file(install / "self-update.kept"))->folders,
              (std::vector<std::string>{"tools", "tools/bin"}));
    ASSERT_TRUE(roll_back(std::move(*swapped), at_startup));
    EXPECT_EQ(snapshot(install), before);
  }
}

// Windows: the running launcher, set aside at its start-up roll-back, takes
// its name back when the previous one cannot take it, so the folder always
// holds a whole launcher; the next start tries again.
TEST_F(SwapTest, ARunningFileSetAsideTakesItsNameBackWhenThePreviousOneCannot) {
  put(install / "launcher", "launcher 11");
  put(staged / "launcher", "launcher 12");
  auto swapped = apply({"launcher"});
  ASSERT_TRUE(swapped) << swapped.error().text();
  auto running = platform::symlink_metadata(install / "launcher");
  ASSERT_TRUE(running);
  swapped->running_files = {*running};
  // Outside `install`, so that the snapshot doesn't see it, but in the same temporary folder, so
  // that the renames stay on one volume.
  const fs::path held = dir / "held-old";
  {
    // The previous copy is out of reach at that moment.
    ScopedCheckpointAction sabotage([&](std::string_view step) {
      // At this step the name launcher is free and launcher.old is about to take it; with the copy
      // gone that rename fails with NotFound.
      if (step == "rollback.set_aside") fs::rename(install / "launcher.old", held);
    });
    // Passes a copy because the swap is rolled back again once the kept file has returned. The
    // sabotage ends with this block, so the second try runs undisturbed.
    auto rolled_back = roll_back_update_swap(*swapped);
    ASSERT_FALSE(rolled_back);
    EXPECT_EQ(rolled_back.error().kind(), ErrorKind::NotFound);
  }
  EXPECT_EQ(read_file(install / "launcher"), "launcher 12");
  // The set-aside copy was renamed back, not copied, so no launcher.new remains.
  EXPECT_FALSE(fs::exists(install / "launcher.new"));
  fs::rename(held, install / "launcher.old");
  ASSERT_TRUE(roll_back_update_swap(std::move(*swapped)));
  EXPECT_EQ(snapshot(install), (Snapshot{{"launcher", "launcher 11"}, {"launcher.new", "launcher 12"}}));
}

// The install folder's lock: taken at once when free, without a pause;
// while another holder keeps it, tried every 100 ms until the wait is over,
// with one word that it is held.
TEST(LockInstallFolder, TakesAFreeLockAtOnceAndWaitsBoundedForAHeldOne) {
  TempDir dir;
  testing::FakeClock clock;
  int told = 0;
  // The result has two layers: an error if locking itself failed, and inside it an empty value if
  // the lock was still held when the wait ended.
  auto first = lock_install_folder(dir.path(), std::chrono::seconds(1), clock, clock, [&] { ++told; });
  ASSERT_TRUE(first && *first) << (first ? "held" : first.error().text());
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(told, 0);

  auto second = lock_install_folder(dir.path(), std::chrono::seconds(1), clock, clock, [&] { ++told; });
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(told, 1);
  // One second in pauses of 100 ms makes ten. The fake clock records them instead of sleeping, so
  // the test takes no real time.
  EXPECT_EQ(clock.sleeps(), std::vector<platform::Duration>(10, std::chrono::milliseconds(100)));

  // Releases the lock. The second call shows that it also shuts out holders in the same process,
  // so the third would otherwise wait in vain.
  first->reset();
  auto third = lock_install_folder(dir.path(), std::chrono::seconds(1), clock, clock);
  EXPECT_TRUE(third && *third);
}

TEST(SetAsideFile, FreesTheNameAndAcceptsAMissingFile) {
  TempDir dir;
  put(dir / "x", "content");
  ASSERT_TRUE(set_aside_file(dir / "x"));
  // Where the file isn't in use it is deleted as well, so not even a copy under another name
  // remains.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(set_aside_file(dir / "x"));
  // The suffix goes after the whole name and doesn't replace the extension, so a.dll and a.so
  // can't end up sharing one kept copy.
  EXPECT_EQ(path_with_suffix(dir / "a.dll", "old.tmp"), dir / "a.dll.old.tmp");
}

}  // namespace
}  // namespace tavrin::core::selfupdate
