// Test fixtures for the installation folder: hand-built generations, two
// small releases with the in-place update between them, file trees, and
// helpers for other processes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/install/install_records.h"
#include "platform/process_info.h"
#include "testing/child_process.h"

namespace tavrin::core::install::test {

// Release path -> content.
using Tree = std::map<std::string, std::string>;

// A slot of the builder's form: 64 copies of `hex`, '-', `suffix` (6 chars).
std::string slot_name(char hex, std::string_view suffix = "AbC123");

void write_tree(const std::filesystem::path& folder, const Tree& tree);
// Every regular file below `folder`; fails the test on a link or a special file.
Tree read_tree(const std::filesystem::path& folder);

// versions/<slot>/ with files/, manifest.json and manifest.sig.
void make_generation(const std::filesystem::path& root, std::string_view slot, const Tree& files);
void write_current(const std::filesystem::path& root, const Current& current);

// Two releases and the in-place update from the first to the second.
struct Releases {
  std::string source = slot_name('a');
  std::string target = slot_name('b');
  Tree first;
  Tree second;
  Tree written;  // the second release's new and changed files
  Update update;
  Current source_current() const { return {source, 1}; }
  Current target_current() const { return {target, 2}; }
  GameUpdateJournal journal() const { return {update, target_current()}; }
};
Releases two_releases();

// tavrin-lock-holder holding `name` under `root` in `mode` ("shared" or
// "exclusive"); the lock goes when the value is dropped.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& root, std::string_view name, std::string_view mode);
  bool locked() const { return locked_; }

 private:
  std::optional<testing::ChildProcess> child_;
  bool locked_ = false;
};

// The id of a process that has ended and been reaped.
platform::ProcessId ended_process_id();

}  // namespace tavrin::core::install::test
