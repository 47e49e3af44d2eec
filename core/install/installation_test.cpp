/*
 * Exercises the opening of an installation folder, its two locks, the recovery of an interrupted
 * update and the reading of the stored root, on real temporary folders. Most tests lay out a
 * folder, open it and then check both the returned value and what is left on disk. Contention is
 * tried with a second call in this process and with a LockHolder that stands for another process.
 * A lock lives as long as the value that holds it, so the inner blocks decide when it is released.
 */
#include "core/install/installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "core/install/install_fixture_test.h"
#include "testing/refused_locks.h"
#include "testing/temp_dir.h"

namespace tavrin::core::install {
namespace {

namespace fs = std::filesystem;
using namespace test;
using testing::names_in;
using testing::TempDir;
using testing::write_file;

TEST(PrepareInstallationFolder, FreshFolderGetsItsLayoutAndNoProbe) {
  TempDir dir;
  // Neither part of data/game exists yet, so the opening has to create the whole chain of folders.
  const fs::path folder = dir / "data/game";
  auto store = prepare_installation_folder(folder, nullptr);
  ASSERT_TRUE(store.has_value()) << store.error().text();
  EXPECT_EQ(store->root(), fs::canonical(folder));
  // The exact list also shows that an opening with no update to finish does not create game.lock.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"staging", "store.lock", "versions"}));
  // Sequence 0 and, below, an empty optional are successful answers for a folder without
  // current.json, not errors.
  EXPECT_EQ(read_current_record(*store), 0u);
  auto active = load_active_generation(*store);
  ASSERT_TRUE(active.has_value());
  EXPECT_FALSE(active->has_value());
  EXPECT_EQ(store->accounting().apply_us, 0u);
}

// What a run killed while it wrote a file of the root (or probed the folder)
// left there goes at the next opening; nothing else does, not even a near
// name, a link or a folder of that name, or a game's pin further down.
TEST(PrepareInstallationFolder, RemovesOnlyTheTemporaryFilesAKilledRunLeftInTheRoot) {
  TempDir dir;
  for (const char* leftover : {".tmpAbC123", ".tmp000000", ".tmpzzzzzz"}) write_file(dir / leftover, "{");
  // The first six names each miss the pattern, ".tmp" and six ASCII letters or digits, in one way:
  // five characters, seven, a '-', a '.', a prefix in capitals, and text before the prefix.
  const std::vector<std::string> kept_files = {".tmpAbC12",  ".tmpAbC1234", ".tmp-bC123",   ".tmpAb.123",
                                               ".TMPAbC123", "x.tmpAbC123", "current.json", "notes.txt"};
  for (const std::string& name : kept_files) write_file(dir / name, "the player's");
  // This folder and the link below match the pattern by name, so they survive only if the clean-up
  // also checks that an entry is a plain file.
  write_file(dir / ".tmpDiR123" / "inside", "kept");
  // The link points at a kept file, so a removal that followed it would show up as the loss of
  // notes.txt.
  fs::create_symlink(dir / "notes.txt", dir / ".tmpLnK123");
  const fs::path pin = dir / "versions" / "slot" / "running" / ".tmpPin001";
  write_file(pin, "");

  auto store = prepare_installation_folder(dir.path(), nullptr);
  ASSERT_TRUE(store.has_value()) << store.error().text();
  std::vector<std::string> expected = kept_files;
  expected.insert(expected.end(), {".tmpDiR123", ".tmpLnK123", "staging", "store.lock", "versions"});
  // The names are compared as one ordered list, in byte order, where ".TMP" comes before ".tmp".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_TRUE(fs::exists(pin));
  EXPECT_EQ(testing::read_file(dir / "notes.txt"), "the player's");
}

TEST(PrepareInstallationFolder, ResolvesLinksInTheFolderPath) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  // The game folder is still missing, so it is created through the link, and the root must then
  // name the real path rather than the alias.
  auto store = prepare_installation_folder(dir / "alias/game", nullptr);
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->root(), fs::canonical(dir / "real/game"));
}

TEST(PrepareInstallationFolder, SecondOperationIsBusyInThisOrAnotherProcess) {
  TempDir dir;
  {
    auto first = prepare_installation_folder(dir.path(), nullptr);
    ASSERT_TRUE(first.has_value());
    // The first store is still alive here. A lock owned by the process as a whole, not by the open
    // file, would let this second opening through.
    auto second = prepare_installation_folder(dir.path(), nullptr);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().is<PatchError::Busy>());
    EXPECT_EQ(second.error().text(), "Another installation operation is running");
  }
  // Dropping the store released the lock.
  EXPECT_TRUE(prepare_installation_folder(dir.path(), nullptr).has_value());

  TempDir other;
  LockHolder holder(other.path(), "store.lock", "exclusive");
  ASSERT_TRUE(holder.locked());
  auto busy = prepare_installation_folder(other.path(), nullptr);
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(busy.error().is<PatchError::Busy>());
  // The refused opening stopped at the lock: no versions/, no staging/ and no probe, just the lock
  // file that the holder uses as well.
  EXPECT_EQ(names_in(other.path()), std::vector<std::string>{"store.lock"});
}

TEST(PrepareInstallationFolder, FailureHoldsNoLock) {
  TempDir dir;
  // A plain file in the place of versions/ makes a step after the locking fail, so store.lock is
  // already taken and the error path has to release it.
  write_file(dir / "versions", "a file where a folder belongs");
  auto failed = prepare_installation_folder(dir.path(), nullptr);
  ASSERT_FALSE(failed.has_value());
  const auto* failure = failed.error().get<PatchError::Filesystem>();
  ASSERT_NE(failure, nullptr) << failed.error().debug();
  EXPECT_EQ(failure->operation, "create installation directory");
  LockHolder holder(dir.path(), "store.lock", "exclusive");
  EXPECT_TRUE(holder.locked());
}

// Busy means another holder; a lock call that fails for another reason is an
// I/O error carrying the system's error, for store.lock and game.lock alike.
TEST(InstallationLocks, ALockCallThatFailsIsAnIoErrorNotBusy) {
  TempDir dir;
  // This opening builds the layout and drops its store at the end of the statement, so the
  // failures below come from the lock calls alone.
  ASSERT_TRUE(prepare_installation_folder(dir.path(), nullptr).has_value());
  const testing::RefusedLocks refused(ENOLCK);
  auto store = prepare_installation_folder(dir.path(), nullptr);
  auto game = share_game_lock(dir.path());
  ASSERT_FALSE(store.has_value());
  ASSERT_FALSE(game.has_value());
  for (const PatchError* error : {&store.error(), &game.error()}) {
    const auto* io = error->get<PatchError::Io>();
    ASSERT_NE(io, nullptr) << error->debug();
    EXPECT_EQ(io->error.raw_code(), ENOLCK);
  }
}

TEST(GameLock, GamesShareItAndExclusiveStepsAreRefusedMeanwhile) {
  TempDir dir;
  {
    // The returned value carries game.lock shared, so the game counts as running until the end of
    // this block.
    auto game = resolve_installation_folder(dir.path());
    ASSERT_TRUE(game.has_value()) << game.error().text();
    EXPECT_FALSE(game->active.has_value());
    auto second_game = share_game_lock(dir.path());
    EXPECT_TRUE(second_game.has_value());
    // A commit now leaves its generation pending.
    auto exclusive = try_lock_game_exclusive(dir.path());
    // A refusal is an empty optional inside a successful result; the outer error is left for lock
    // calls that fail.
    ASSERT_TRUE(exclusive.has_value());
    EXPECT_FALSE(exclusive->has_value());
    LockHolder other_process(dir.path(), "game.lock", "exclusive");
    EXPECT_FALSE(other_process.locked());
  }
  // Both shared locks ended with the block; one that outlived it would make this attempt come back
  // empty.
  auto exclusive = try_lock_game_exclusive(dir.path());
  ASSERT_TRUE(exclusive.has_value());
  EXPECT_TRUE(exclusive->has_value());
}

TEST(GameLock, GameInAnotherProcessLeavesACommitPending) {
  TempDir dir;
  LockHolder game(dir.path(), "game.lock", "shared");
  ASSERT_TRUE(game.locked());
  auto commit = try_lock_game_exclusive(dir.path());
  ASSERT_TRUE(commit.has_value());
  EXPECT_FALSE(commit->has_value());
  // Other games still start.
  EXPECT_TRUE(resolve_installation_folder(dir.path()).has_value());
}

TEST(GameLock, GameStartIsBusyWhileAnotherProcessActivates) {
  TempDir dir;
  LockHolder activation(dir.path(), "game.lock", "exclusive");
  ASSERT_TRUE(activation.locked());
  // Nobody holds store.lock here, so the Busy result can only stem from the exclusive game.lock.
  auto game = resolve_installation_folder(dir.path());
  ASSERT_FALSE(game.has_value());
  EXPECT_TRUE(game.error().is<PatchError::Busy>());

  LockHolder running(dir.path(), "game.lock", "shared");
  EXPECT_FALSE(running.locked());
}

TEST(ResolveInstallationFolder, FinishesAnInterruptedUpdateBeforeTheGameStarts) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const Releases r = two_releases();
  make_generation(root, r.source, r.first);
  // The target generation starts with r.written and has to end up equal to r.second once the
  // recovery is done.
  make_generation(root, r.target, r.written);
  // current.json still names the source, as it does before an update has switched generations.
  write_current(root, r.source_current());
  // Moving files/ to changes/ gives the target the shape of an unfinished in-place update; the
  // journal written next makes the opening take it up.
  fs::rename(root / "versions" / r.target / "files", root / "versions" / r.target / "changes");
  write_file(root / "update.json", serialize_game_update_journal(r.journal()));

  {
    // Another operation holds store.lock: the start cannot finish the update.
    LockHolder operation(root, "store.lock", "exclusive");
    ASSERT_TRUE(operation.locked());
    auto refused = resolve_installation_folder(root);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<PatchError::Busy>());
  }
  auto game = resolve_installation_folder(root);
  ASSERT_TRUE(game.has_value()) << game.error().text();
  // Recovery runs forward: the target becomes active, rather than the source being restored. The
  // refused attempt above must have left the journal usable for this.
  EXPECT_EQ(game->active, r.target_current());
  EXPECT_EQ(read_tree(root / "versions" / r.target / "files"), r.second);
  // No store.lock is held afterwards.
  EXPECT_TRUE(prepare_installation_folder(root, nullptr).has_value());
}

TEST(ReadGenerationManifest, KeepsTheStoredRootAndRefusesBadSignatures) {
  TempDir dir;
  const std::string slot = slot_name('d');
  make_generation(dir.path(), slot, {});
  write_current(dir.path(), {slot, 5});
  const fs::path sig = dir / "versions" / slot / "manifest.sig";

  auto store = prepare_installation_folder(dir.path(), nullptr);
  ASSERT_TRUE(store.has_value());
  auto active = load_active_generation(*store);
  ASSERT_TRUE(active.has_value() && active->has_value()) << (active ? "none" : active.error().debug());
  EXPECT_EQ((*active)->current, (Current{slot, 5}));
  EXPECT_EQ((*active)->stored.signature, "signature");
  EXPECT_EQ(read_current_record(*store), 5u);

  // One signature is a byte over the limit of 256. The other is short, but the byte 0xff never
  // occurs in UTF-8.
  for (const std::string& bad : {std::string(257, 's'), std::string("sig\xff")}) {
    write_file(sig, bad);
    // The same store is asked again after the file has changed, so the signature has to be read
    // from disk at each call.
    auto refused = load_active_generation(*store);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<PatchError::InvalidState>()) << refused.error().debug();
  }
  // Exactly 256 bytes still pass, which fixes the limit as inclusive.
  write_file(sig, std::string(256, 's'));
  EXPECT_TRUE(load_active_generation(*store).has_value());
}

TEST(Installation, CopiesShareOneStagingRecord) {
  Installation installation = new_installation("/nowhere/game", nullptr);
  EXPECT_EQ(installation.parallel_downloads, 1);
  EXPECT_FALSE(installation.news_url.has_value());
  EXPECT_FALSE(fs::exists("/nowhere"));
  Installation copy = installation;
  // The record goes in through the copy and comes out through the original. The last take finds an
  // empty record, because taking removes it for all copies.
  copy.staging->put(StagingState{.root_sha256 = "abc", .verified_files = {"a"}});
  StagingState taken = installation.staging->take();
  EXPECT_EQ(taken.root_sha256, "abc");
  EXPECT_TRUE(copy.staging->take().root_sha256.empty());
}

}  // namespace
}  // namespace tavrin::core::install
