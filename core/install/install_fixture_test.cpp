/*
 * Writes and reads file trees as maps from path to content, lays out generation folders with them,
 * and prepares two releases whose update record takes its sizes and digests from the same maps.
 * Two more helpers deal with processes: one starts a child that holds a lock, the other yields the
 * id of a child that has ended.
 */
#include "core/install/install_fixture_test.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "testing/temp_dir.h"

namespace tavrin::core::install::test {

namespace fs = std::filesystem;

std::string slot_name(char hex, std::string_view suffix) {
  return std::string(64, hex) + "-" + std::string(suffix);
}

void write_tree(const fs::path& folder, const Tree& tree) {
  for (const auto& [path, content] : tree) {
    fs::create_directories((folder / path).parent_path());
    testing::write_file(folder / path, content);
  }
}

Tree read_tree(const fs::path& folder) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // is_directory follows links, so without the second test a link to a folder would be skipped
    // here instead of failing the expectation below.
    if (entry.is_directory() && !entry.is_symlink()) continue;
    EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
    tree[fs::relative(entry.path(), folder).string()] = testing::read_file(entry.path());
  }
  return tree;
}

void make_generation(const fs::path& root, std::string_view slot, const Tree& files) {
  const fs::path generation = root / "versions" / slot;
  fs::create_directories(generation / "files");
  write_tree(generation / "files", files);
  // The manifest holds just the slot's first eight characters: a slot made of 'a' gives
  // {"root":"aaaaaaaa"}.
  testing::write_file(generation / "manifest.json", "{\"root\":\"" + std::string(slot.substr(0, 8)) + "\"}");
  testing::write_file(generation / "manifest.sig", "signature");
}

void write_current(const fs::path& root, const Current& current) {
  testing::write_file(root / "current.json", serialize_current(current));
}

Releases two_releases() {
  Releases r;
  r.first = {{"a.txt", "alpha"}, {"dir/b.txt", "bravo"}, {"old.txt", "old"}, {"keep/deep/x.bin", "xx"}};
  r.second = {
      {"a.txt", "alpha"}, {"dir/b.txt", "bravo two"}, {"new/c.txt", "charlie"}, {"keep/deep/x.bin", "xx"}};
  // Must stay the difference between the two maps above: "a.txt" and "keep/deep/x.bin" are
  // unchanged and so appear in neither the writes nor the removes.
  r.written = {{"dir/b.txt", "bravo two"}, {"new/c.txt", "charlie"}};
  r.update.source = r.source;
  for (const auto& [path, content] : r.written) {
    r.update.writes.push_back({path, content.size(), sha256_hex(content)});
  }
  r.update.removes = {"old.txt"};
  return r;
}

LockHolder::LockHolder(const fs::path& root, std::string_view name, std::string_view mode) {
  auto child =
      testing::ChildProcess::spawn(testing::lock_holder_path(), {(root / name).string(), std::string(mode)});
  if (!child) {
    ADD_FAILURE() << "cannot start the lock holder: " << child.error().text();
    return;
  }
  child_.emplace(std::move(*child));
  // A first line other than "locked" leaves locked() false, as does a failed start.
  locked_ = child_->read_line() == "locked";
}

platform::ProcessId ended_process_id() {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and buffered output the child inherited from the test process.
  if (pid == 0) ::_exit(0);
  EXPECT_GT(pid, 0);
  // Until it is waited for, an ended child remains a zombie and its id stays taken.
  EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
  return static_cast<platform::ProcessId>(pid);
}

}  // namespace tavrin::core::install::test
