// The Windows twins of the platform layer, run under Wine: command lines and
// environment blocks as a child sees them, files held by another process or
// pending deletion, long paths, read-only files, case-insensitive names,
// locks, the named pipe's clients and protection, the system's facts, and
// Credential Manager entries.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <wincred.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/credential_store.h"
#include "platform/disk_space.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/local_pipe.h"
#include "platform/os_error.h"
#include "platform/owner_only.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/retry_rule.h"
#include "platform/system_info.h"
#include "platform/system_paths.h"
#include "platform/utf8.h"
#include "platform/wide_text_win.h"
#include "testing/temp_dir.h"
#include "testing/wine.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

// The path is set by the build. The first argument picks what the probe does: "args" and "env"
// print, "hold" keeps a file open, "pipe" talks to a pipe server.
const fs::path probe_program = TAVRIN_PROBE_PATH;

// An error ends the reading just as the end of the stream does, so a broken pipe shows as text
// that is too short in the caller's comparison.
std::string read_all(PipeReader& reader) {
  std::string out;
  std::byte buffer[4096];
  for (;;) {
    auto n = reader.read(buffer);
    if (!n || *n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer), *n);
  }
}

struct ProbeRun {
  ExitStatus status;
  std::string output;
};

// Runs the probe, or the program the command names, to its end and returns its exit status and
// output. The command is taken by value because its program and output are filled in here.
ProbeRun run_probe(Command command) {
  if (command.program.empty()) command.program = probe_program;
  command.output = Stdio::Pipe;
  auto process = Process::start(command);
  EXPECT_TRUE(process) << process.error().text();
  if (!process) return {};
  auto output = process->take_output();
  std::string text = read_all(*output);
  // Waiting comes after reading to the end: a child that fills the pipe's buffer blocks until
  // someone reads, and would never end if it were waited for first.
  auto status = process->wait();
  EXPECT_TRUE(status) << status.error().text();
  return {status.value_or(ExitStatus{}), text};
}

// An empty text still gives a line of its own, so an empty argument that got lost on the way shows
// in the comparison.
std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += text + "\n";
  return out;
}

// The user this process runs as (its token's TOKEN_USER).
class OwnUser {
 public:
  // The token is asked twice: first without a buffer to learn the size, then for the data. The SID
  // lies behind the TOKEN_USER struct in the same buffer, so sizeof(TOKEN_USER) would be too
  // small.
  OwnUser() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bytes_.resize(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, bytes_.data(), size, &size));
    ::CloseHandle(token);
  }
  // The pointer leads into bytes_, so it is valid only while this object lives.
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(bytes_.data())->User.Sid; }

 private:
  std::vector<std::byte> bytes_;
};

OwnUser own_user() { return OwnUser(); }

TEST(WindowsProcess, ArgumentsArriveExactlyAsGiven) {
  // The hard cases are empty text, blanks, quotes and backslashes before a quote. By Windows'
  // rules backslashes count double only before a quote: the two before the quote in the "a...b"
  // case are written as four, plus one for the quote itself, and the one that ends "trailing
  // space" is doubled because the closing quote follows it. The last two would change if a command
  // shell stood in between.
  const std::vector<std::string> arguments = {"plain",
                                              "two words",
                                              "",
                                              "say \"hi\"",
                                              "trailing\\",
                                              "trailing space\\",
                                              "a\\\\\"b",
                                              "\\\\server\\share",
                                              "tab\there",
                                              "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
                                              "--restarted",
                                              "%PATH%",
                                              "a&b|c>d"};
  // The leading "args" is the probe's own mode word and is not printed back.
  std::vector<std::string> command_line = {"args"};
  command_line.insert(command_line.end(), arguments.begin(), arguments.end());
  const auto run = run_probe({.arguments = command_line});
  EXPECT_EQ(run.status, (ExitStatus{.code = 0}));
  EXPECT_EQ(run.output, lines(arguments));
}

TEST(WindowsProcess, TheEnvironmentBlockIsTheInheritedOneChanged) {
  // Both variables are set in this process, so a child would inherit both; only the command's
  // removal can make the second one disappear.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVRIN_WIN_KEPT", L"inherited"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVRIN_WIN_GONE", L"inherited"));
  const auto run = run_probe(
      {.arguments = {"env", "TAVRIN_WIN_KEPT", "TAVRIN_WIN_GONE", "TAVRIN_WIN_SET", "Tavrin_Win_Twice",
                     "PATH"},
       // Names are compared without regard to case, as Windows does.
       .remove_environment = {"tavrin_win_gone"},
       .set_environment = {
           {"TAVRIN_WIN_SET", "caf\xC3\xA9"}, {"TAVRIN_WIN_TWICE", "first"}, {"tavrin_win_twice", "last"}}});
  ::SetEnvironmentVariableW(L"TAVRIN_WIN_KEPT", nullptr);
  ::SetEnvironmentVariableW(L"TAVRIN_WIN_GONE", nullptr);
  // The probe answers one line for each name, in the order asked: the kept one, the removed one,
  // the set one, then "last", since the later of two spellings of one name wins. PATH is the fifth
  // and last line, which the next check looks at without knowing its value.
  EXPECT_TRUE(run.output.starts_with("inherited\n<unset>\ncaf\xC3\xA9\nlast\n")) << run.output;
  EXPECT_FALSE(run.output.ends_with("<unset>\n")) << "PATH is inherited";
}

// Read from the UTF-16 environment, a profile folder with a non-ASCII name
// arrives whole; a variable removed reaches no child.
TEST(WindowsProcess, VariablesAreReadAsUnicodeAndARemovedOneIsGoneForChildren) {
  const struct {
    const wchar_t* set;
    std::string read;
  } cases[] = {
      {L"C:\\Users\\J\u00f6rg M\u00fcller\\update-healthy",
       "C:\\Users\\J\xC3\xB6rg M\xC3\xBCller\\update-healthy"},
      {L"", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVRIN_WIN_READ", c.set));
    EXPECT_EQ(environment_variable("TAVRIN_WIN_READ"), c.read);
  }
  remove_environment_variable("TAVRIN_WIN_READ");
  EXPECT_EQ(environment_variable("TAVRIN_WIN_READ"), std::nullopt);
  EXPECT_EQ(run_probe({.arguments = {"env", "TAVRIN_WIN_READ"}}).output, "<unset>\n");
}

TEST(WindowsProcess, RefusesWhatCannotBePassedOn) {
  // Each case has one thing that cannot be passed on: a NUL would end the command line or the
  // variable early, FF is not UTF-8, and "=" in a name would move the border between name and
  // value. The explicit length 3 keeps the text behind the NUL, which a plain literal would lose.
  const Command bad[] = {
      {.program = probe_program, .arguments = {std::string("a\0b", 3)}},
      {.program = probe_program, .arguments = {"\xFF"}},
      {.program = probe_program, .set_environment = {{"A=B", "c"}}},
      {.program = probe_program, .set_environment = {{"A", std::string("c\0d", 3)}}},
  };
  for (const auto& command : bad) {
    auto started = Process::start(command);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), ErrorKind::InvalidInput) << started.error().text();
  }
  // A well-formed command for a program that does not exist is told apart from the malformed ones
  // above by its kind.
  auto missing = Process::start({.program = probe_program.parent_path() / "no-such-program.exe"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound) << missing.error().text();
}

TEST(WindowsProcess, InputEndsWhenTheWriterIsDroppedAndTerminateGivesExitCode1) {
  testing::TempDir dir;
  write_file(dir / "held.txt", "x");
  // Both children below are started from this one command; the first ends by itself, the second is
  // terminated.
  Command command{.program = probe_program,
                  .arguments = {"hold", path_to_utf8(dir / "held.txt")},
                  .input = Stdio::Pipe,
                  .output = Stdio::Pipe};
  {
    auto child = Process::start(command);
    ASSERT_TRUE(child) << child.error().text();
    auto status = child->wait_for(200ms);
    ASSERT_TRUE(status);
    // The outer result says that waiting worked, the inner optional that the child has not ended:
    // running out of time is not an error.
    EXPECT_EQ(*status, std::nullopt) << "the child waits for its input";
    // Destroying the writer closes this end of the pipe, and the probe, which reads its input,
    // sees the end and exits with 0.
    child->take_input().reset();
    auto ended = child->wait_for(20s);
    // Both layers are tested before the double dereference: the wait may fail, or the 20 s may
    // pass.
    ASSERT_TRUE(ended && *ended);
    EXPECT_EQ(**ended, (ExitStatus{.code = 0}));
  }
  auto child = Process::start(command);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->terminate());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{.code = 1}));
  EXPECT_TRUE(child->terminate()) << "an ended child is success";
}

// Another process holds the file without FILE_SHARE_DELETE, and its own
// program's file (by default the probe's) while it runs.
class HeldFile {
 public:
  // Returns only after the probe has reported "held", so a test can count on the file being open
  // from the next line on. Without that handshake it would race the child's start.
  explicit HeldFile(const fs::path& path, const fs::path& program = probe_program) {
    auto started = Process::start({.program = program,
                                   .arguments = {"hold", path_to_utf8(path)},
                                   .input = Stdio::Pipe,
                                   .output = Stdio::Pipe});
    EXPECT_TRUE(started) << started.error().text();
    child_.emplace(std::move(*started));
    auto output = child_->take_output();
    std::string said;
    std::byte buffer[16];
    while (!said.ends_with("\n")) {
      auto n = output->read(buffer);
      // The end of the output or an error also stops the loop, so a probe that could not open the
      // file fails the check below instead of hanging the test.
      if (!n || *n == 0) break;
      said.append(reinterpret_cast<const char*>(buffer), *n);
    }
    EXPECT_EQ(said, "held\n");
  }
  // Waits for the child's end, so its handles and its mapped program file are let go before this
  // returns. A second call finds child_ empty and does nothing, which lets the destructor follow
  // an explicit release.
  void release() {
    if (child_) (void)child_->wait();
    child_.reset();
  }
  ~HeldFile() { release(); }

 private:
  std::optional<Process> child_;
};

TEST(WindowsFiles, AFileHeldByAnotherProcessIsASharingViolationUntilReleased) {
  testing::TempDir dir;
  write_file(dir / "target", "old");
  write_file(dir / "source", "new");
  HeldFile held(dir / "target");
  // The three attempts run here, one after the other, while the array is filled; the loop only
  // looks at the results. Each must leave both files as they were for the next one.
  const struct {
    const char* what;
    std::expected<void, OsError> result;
  } attempts[] = {{"replace it", replace_file(dir / "source", dir / "target")},
                  {"delete it", remove_file(dir / "target")},
                  {"move it away", replace_file(dir / "target", dir / "moved")}};
  for (const auto& attempt : attempts) {
    ASSERT_FALSE(attempt.result) << attempt.what;
    // 32 is ERROR_SHARING_VIOLATION. The raw code is compared because its kind is only Other,
    // which many codes share.
    EXPECT_EQ(attempt.result.error().raw_code(), 32) << attempt.what << ": " << attempt.result.error().text();
    EXPECT_TRUE(attempt.result.error().is_sharing_violation()) << attempt.what;
  }
  EXPECT_EQ(read_file(dir / "target"), "old");
  held.release();
  // The same call that failed above now succeeds, so the holder alone was in the way.
  ASSERT_TRUE(replace_file(dir / "source", dir / "target"));
  EXPECT_EQ(read_file(dir / "target"), "new");
}

TEST(WindowsFiles, ReadOnlyFilesBehaveAsOnPosix) {
  testing::TempDir dir;
  write_file(dir / "ro", "read only");
  auto meta = symlink_metadata(dir / "ro");
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->read_only);
  // Starts from the mode the file has, so that only the read-only state changes.
  Permissions permissions{meta->mode};
  permissions.set_read_only(true);
  ASSERT_TRUE(set_permissions(dir / "ro", permissions));
  // Metadata is a snapshot, so it has to be fetched again to see the change.
  meta = symlink_metadata(dir / "ro");
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->read_only);

  // A copy carries the attribute; a move and a delete go over it.
  ASSERT_TRUE(platform::copy_file(dir / "ro", dir / "copy"));
  EXPECT_TRUE(symlink_metadata(dir / "copy")->read_only);
  write_file(dir / "fresh", "fresh");
  // Windows by itself refuses to replace or delete a file with the read-only attribute, so
  // replace_file and remove_file have to get past it, as POSIX does for a file in a writable
  // folder.
  ASSERT_TRUE(replace_file(dir / "fresh", dir / "ro"));
  EXPECT_EQ(read_file(dir / "ro"), "fresh");
  ASSERT_TRUE(remove_file(dir / "copy"));
  EXPECT_FALSE(fs::exists(dir / "copy"));
}

// A file is replaced in one step while its previous content stays: kept as
// a hard link, or, read-only, as a copy whose attribute survives the move
// over the file.
TEST(WindowsFiles, KeepFileCopyLinksAWritableFileAndCopiesAReadOnlyOne) {
  testing::TempDir dir;
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "writable");
    // Each pass has its own file names, so the second does not meet what the first left behind.
    const fs::path x = dir / (read_only ? "ro" : "rw");
    write_file(x, "previous");
    auto meta = symlink_metadata(x);
    ASSERT_TRUE(meta);
    Permissions permissions{meta->mode};
    permissions.set_read_only(read_only);
    ASSERT_TRUE(set_permissions(x, permissions));

    fs::path old = x;
    old += ".old";
    fs::path scratch = x;
    scratch += ".old.tmp";
    ASSERT_TRUE(keep_file_copy(x, old, scratch));
    auto kept = symlink_metadata(old);
    meta = symlink_metadata(x);
    ASSERT_TRUE(kept && meta);
    // A hard link is the same file under a second name, so same_file is true for the writable
    // file; a copy is a file of its own.
    EXPECT_EQ(kept->same_file(*meta), !read_only);
    // The scratch name may be used on the way but must not be left over.
    EXPECT_FALSE(fs::exists(scratch));

    fs::path next = x;
    next += ".new";
    write_file(next, "new");
    // The replacement gives the name to another file. Writing into the old one instead would
    // change the kept link too, as both names lead to the same content.
    ASSERT_TRUE(replace_file(next, x));
    EXPECT_EQ(read_file(x), "new");
    EXPECT_EQ(read_file(old), "previous");
    kept = symlink_metadata(old);
    ASSERT_TRUE(kept);
    // For the linked file this also shows that replacing its other name did not change the
    // attribute.
    EXPECT_EQ(kept->read_only, read_only);
  }
}

// Ends the holder at its first pause, as a program ends that the retry
// rule waits for.
class ReleasingSleeper final : public Sleeper {
 public:
  // Takes the place of a real pause, so the test spends no time sleeping. It only refers to the
  // holder, which must outlive it.
  explicit ReleasingSleeper(HeldFile& holder) : holder_(holder) {}
  int pauses = 0;

 protected:
  bool sleep_or_stop(Duration, const std::stop_token&) override {
    // Only the first pause releases. The release waits for the child's end, so the next attempt
    // meets a file that is no longer mapped.
    if (++pauses == 1) holder_.release();
    return true;
  }

 private:
  HeldFile& holder_;
};

// The previous launcher is kept while its image is still mapped, as it is
// a moment after the launcher ended: the link is made but the flush through
// it is refused, and the retry rule's next attempt finishes the step.
TEST(WindowsFiles, KeepFileCopyOfARunningProgramFinishesUnderTheRetryRule) {
  testing::TempDir dir;
  const fs::path program = dir / "program.exe";
  // The child runs from a copy of the probe, so the file being kept, and the link to it, lie in
  // the test's own folder.
  ASSERT_TRUE(platform::copy_file(probe_program, program));
  write_file(dir / "held.txt", "x");
  HeldFile running(dir / "held.txt", program);
  ReleasingSleeper sleeper(running);
  // The operation may run more than once, so keep_file_copy has to cope with the link that its
  // refused first attempt left behind.
  auto kept = retry_file_op(
      [&] { return keep_file_copy(program, dir / "program.exe.old", dir / "program.exe.old.tmp"); }, sleeper);
  ASSERT_TRUE(kept) << kept.error().text();
  // Without a pause the first attempt would have succeeded, and the case this test is for would
  // not have occurred.
  EXPECT_GE(sleeper.pauses, 1) << "the running program's file was flushed at once";
  const auto file = symlink_metadata(program);
  const auto old = symlink_metadata(dir / "program.exe.old");
  ASSERT_TRUE(file && old);
  EXPECT_TRUE(old->same_file(*file));
  EXPECT_FALSE(fs::exists(dir / "program.exe.old.tmp"));
}

// Every write goes after what the file holds, wherever the offset stands:
// a resumed download or the second start of a day goes on at the end.
TEST(WindowsFiles, AppendingWritesAtTheEndOfAnExistingFile) {
  testing::TempDir dir;
  // Append has to work alone and also beside write, where plain write access would let a write
  // land at the current offset.
  for (const OpenOptions& options : {OpenOptions{.write = true, .append = true, .create = true},
                                     OpenOptions{.append = true, .create = true}}) {
    SCOPED_TRACE(options.write ? "write and append" : "append");
    write_file(dir / "log", "first run\n");
    auto file = File::open(dir / "log", options);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write_all("second\n"));
    // Going back to the start is the real check: a write that followed the offset would put
    // "third" over "first run".
    ASSERT_TRUE(file->seek(SeekFrom::Start, 0));
    ASSERT_TRUE(file->write_all("third\n"));
    ASSERT_TRUE(file->sync_all());
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_file(dir / "log"), "first run\nsecond\nthird\n");
  }
}

// Windows says "access denied" to a folder opened, deleted, moved onto or
// linked onto as a file, which the retry rule would try again for 1.55 s:
// it fails at once, saying so.
TEST(WindowsFiles, AFolderWhereAFileIsExpectedFailsAtOnce) {
  testing::TempDir dir;
  ASSERT_TRUE(create_dir_all(dir / "folder"));
  write_file(dir / "file", "x");
  // Brings the two calls that return a File to the same type as the others, so that one table
  // holds all results.
  auto as_void = [](const std::expected<File, OsError>& file) -> std::expected<void, OsError> {
    if (!file) return std::unexpected(file.error());
    return {};
  };
  const std::string folder_text = path_to_utf8(dir / "folder") + " is a folder";
  const struct {
    const char* what;
    std::expected<void, OsError> result;
  } attempts[] = {{"open it to read", as_void(File::open(dir / "folder", {.read = true}))},
                  {"open it to write", as_void(File::open(dir / "folder", {.write = true}))},
                  {"delete it", remove_file(dir / "folder")},
                  {"delete it freeing its name", remove_file_freeing_name(dir / "folder")},
                  {"move a file onto it", replace_file(dir / "file", dir / "folder")},
                  {"link a file onto it", hard_link(dir / "file", dir / "folder")}};
  for (const auto& attempt : attempts) {
    ASSERT_FALSE(attempt.result) << attempt.what;
    // An error that carried Windows' raw code 5 would count as retryable, so the folder case must
    // not be passed on with that code.
    EXPECT_FALSE(attempt.result.error().is_retryable())
        << attempt.what << ": " << attempt.result.error().text();
    // A link onto a taken name is refused as taken.
    if (attempt.result.error().kind() != ErrorKind::AlreadyExists)
      EXPECT_EQ(attempt.result.error().text(), folder_text) << attempt.what;
  }
  // A failed look-up gives an empty Metadata here, which is expected not to be a folder, so a
  // deleted folder fails the check and does not end the test with a bad access.
  EXPECT_TRUE(symlink_metadata(dir / "folder").value_or(Metadata{}).is_dir());
  EXPECT_EQ(read_file(dir / "file"), "x");
}

// A file another program holds with delete sharing, as scanners and backup
// tools do, keeps its name after a plain deletion until it is let go;
// deleted freeing its name, the name is free at once and nothing is left
// once the holder lets go.
TEST(WindowsFiles, ADeletionFreesTheNameOfAFileHeldWithDeleteSharing) {
  testing::TempDir dir;
  write_file(dir / "plain", "x");
  write_file(dir / "freed", "x");
  // All three sharing flags are given. FILE_SHARE_DELETE is the one that lets others delete the
  // file while this handle is open.
  auto hold = [](const fs::path& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE plain = hold(dir / "plain");
  HANDLE freed = hold(dir / "freed");
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  ASSERT_NE(freed, INVALID_HANDLE_VALUE);
  // The call succeeds though the file stays until its last handle is closed.
  ASSERT_TRUE(remove_file(dir / "plain"));
  auto removed = remove_file_freeing_name(dir / "freed");
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(symlink_metadata(dir / "freed").error().kind(), ErrorKind::NotFound);
  // create_new fails on a name that is taken in any way, even by a pending deletion. The File is a
  // temporary, so it is closed at the end of the statement and leaves an empty file.
  ASSERT_TRUE(File::open(dir / "freed", {.write = true, .create_new = true})) << "the name is free";
  ::CloseHandle(plain);
  ::CloseHandle(freed);
  // The one name left is the file just created. "plain" went with its last handle, and so did the
  // old "freed" under whatever name it had.
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"freed"});
}

TEST(WindowsFiles, NewFilesNewFoldersAndMovesWithoutReplaceRefuseAnExistingName) {
  testing::TempDir dir;
  write_file(dir / "taken", "x");
  // Only "taken" was written; the other spelling has to meet the same file.
  auto created = File::open(dir / "TAKEN", {.write = true, .create_new = true});
  ASSERT_FALSE(created) << "names differ only in case: one file";
  EXPECT_EQ(created.error().kind(), ErrorKind::AlreadyExists);
  write_file(dir / "other", "y");
  auto moved = move_file_no_replace(dir / "other", dir / "Taken");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(dir / "taken"), "x");
  ASSERT_TRUE(create_dir(dir / "folder"));
  EXPECT_EQ(create_dir(dir / "Folder").error().kind(), ErrorKind::AlreadyExists);
  // A file blocks a folder of the same name as well, again in another spelling.
  EXPECT_EQ(create_dir(dir / "Taken").error().kind(), ErrorKind::AlreadyExists);
  auto a = symlink_metadata(dir / "taken");
  auto b = symlink_metadata(dir / "TaKeN");
  ASSERT_TRUE(a && b);
  // The index is unique only within one volume, so it takes both numbers to show that the
  // spellings lead to one file.
  EXPECT_EQ(a->file_index, b->file_index);
  EXPECT_EQ(a->volume_id, b->volume_id);
}

TEST(WindowsFiles, UnicodeNamesTravelThroughEveryCall) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"d\u00E9j\u00E0 \u65E5\u672C");
  ASSERT_TRUE(create_dir_all(folder / "sub"));
  ASSERT_TRUE(write_file_atomic(folder / "sub" / fs::path(u8"\u00E9t\u00E9.txt"), "summer"));
  auto entries = read_dir(folder / "sub");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "\xC3\xA9t\xC3\xA9.txt");
  EXPECT_EQ((*entries)[0].type, FileType::File);
  // The ".." has to be resolved, leaving a path that ends in a single "sub".
  auto canonical = canonicalize(folder / "sub" / ".." / "sub");
  ASSERT_TRUE(canonical);
  EXPECT_EQ(canonical->filename(), fs::path("sub"));
  EXPECT_TRUE(canonical->is_absolute());
  ASSERT_TRUE(remove_dir_all(folder));
  EXPECT_FALSE(fs::exists(folder));
}

TEST(WindowsFiles, ReparsePointsAreLinksNeverFollowed) {
  testing::TempDir dir;
  ASSERT_TRUE(create_dir_all(dir / "real"));
  write_file(dir / "real" / "kept.txt", "kept");
  // Wine answers "created" without making the link: then there is nothing to test.
  if (!::CreateSymbolicLinkW((dir / "link").c_str(), (dir / "real").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      ::GetFileAttributesW((dir / "link").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no symbolic links here";
  }
  auto meta = symlink_metadata(dir / "link");
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->is_link());
  // Refused, so that a change of mode cannot reach the folder behind the link.
  EXPECT_FALSE(set_permissions(dir / "link", {meta->mode}));
  // Called on the link itself: the link goes, and what it points to must stay.
  ASSERT_TRUE(remove_dir_all(dir / "link"));
  EXPECT_EQ(read_file(dir / "real" / "kept.txt"), "kept") << "the target was not entered";
}

TEST(WindowsLocks, LockFileExExcludesOtherHandles) {
  testing::TempDir dir;
  write_file(dir / "lock", "");
  // Each call opens a new handle. LockFileEx locks belong to a handle, so two handles in this
  // process exclude each other as two processes would.
  auto open = [&] { return *File::open(dir / "lock", {.read = true, .write = true}); };
  auto exclusive = try_lock_file(open(), LockMode::Exclusive);
  ASSERT_TRUE(exclusive && *exclusive);
  auto refused = try_lock_file(open(), LockMode::Shared);
  // A lock held elsewhere is not an error: the call succeeds and the optional inside is empty.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  // Gives the exclusive lock up; the shared ones below would be refused otherwise.
  exclusive->reset();
  auto first = try_lock_file(open(), LockMode::Shared);
  auto second = try_lock_file(open(), LockMode::Shared);
  // Both shared locks are held at once and stay held to the end of the test, which is why the
  // exclusive one below is refused.
  ASSERT_TRUE(first && *first && second && *second);
  auto writer = try_lock_file(open(), LockMode::Exclusive);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(*writer);
}

TEST(WindowsSystem, KnownFoldersExecutableAndRandomBytes) {
  auto exe = current_exe();
  ASSERT_TRUE(exe);
  // This is the name of the test program itself, so renaming the build target means changing it
  // here.
  EXPECT_EQ(exe->filename(), fs::path("platform_tests.exe"));
  for (auto folder : {user_config_dir(), user_data_dir()}) {
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << path_to_utf8(*folder);
  }
  EXPECT_NE(*user_config_dir(), *user_data_dir());
  auto a = random_alphanumeric(32);
  auto b = random_alphanumeric(32);
  ASSERT_TRUE(a && b);
  // Two equal draws of 32 characters would in practice mean a source that repeats itself.
  EXPECT_NE(*a, *b);
}

// The executable and the modules it loaded can be renamed but neither
// replaced nor deleted while the program runs.
TEST(WindowsSystem, TheProgramAndItsModulesAreFilesThatCanOnlyBeRenamed) {
  // The folder is asked for, as Windows need not be installed on C: or under its usual name.
  std::array<wchar_t, MAX_PATH> system{};
  ASSERT_GT(::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size())), 0u);
  const auto running = running_files_renamed_only();
  // kernel32.dll stands for the loaded modules, as every Windows program of this kind has it
  // loaded.
  for (const fs::path& file : {*current_exe(), fs::path(system.data()) / "kernel32.dll"}) {
    const auto metadata = symlink_metadata(file);
    ASSERT_TRUE(metadata) << path_to_utf8(file);
    // Files are compared by identity and not by path, as the same module can be reported in
    // another spelling.
    EXPECT_TRUE(std::ranges::any_of(running, [&](const Metadata& m) { return m.same_file(*metadata); }))
        << path_to_utf8(file);
  }
}

// The system's own build number, as the registry keeps it.
TEST(WindowsSystem, TheKernelIsTheBuildNumber) {
  wchar_t build[64] = {};
  // RegGetValueW counts in bytes, not characters: 64 wide characters of two bytes each make 128.
  DWORD bytes = sizeof build;
  ASSERT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, build, &bytes),
            ERROR_SUCCESS);
  const std::string kernel = read_system_info().os_kernel;
  EXPECT_EQ(kernel, from_wide(build));
  EXPECT_FALSE(kernel.empty());
  // find_first_not_of gives npos when there is nothing but digits. An empty text would give it
  // too, hence the check before.
  EXPECT_EQ(kernel.find_first_not_of("0123456789"), std::string::npos) << kernel;
}

TEST(WindowsFiles, LongPathsTakeTheVerbatimFormAndShortOnesStayAsTheyAre) {
  // 300 characters exceed MAX_PATH (260) by themselves, so each case that uses the name is long
  // whatever stands around it.
  const std::wstring name(300, L'a');
  const struct {
    std::wstring path;
    std::wstring form;
  } cases[] = {
      {L"C:\\short\\x.txt", L"C:\\short\\x.txt"},
      {L"\\\\.\\pipe\\tavrin", L"\\\\.\\pipe\\tavrin"},
      // Separators and ".." are the system's to settle before the prefix.
      {L"C:\\" + name + L"\\..\\b/x.txt", L"\\\\?\\C:\\b\\x.txt"},
      {L"C:\\d\\" + name, L"\\\\?\\C:\\d\\" + name},
      {L"\\\\server\\share\\" + name, L"\\\\?\\UNC\\server\\share\\" + name},
      {L"\\\\?\\C:\\" + name, L"\\\\?\\C:\\" + name},
  };
  // In the third case the settled path is only C:\b\x.txt, yet it takes the prefix: the length as
  // given counts, not the length after "..". A path that has the prefix already must not get a
  // second one.
  for (const auto& c : cases) {
    auto form = wide_path(c.path);
    ASSERT_TRUE(form) << form.error().text();
    EXPECT_EQ(*form, c.form) << from_wide(c.path);
  }
  // The length 6 counts C, colon, backslash, a, NUL and b. A system call would stop at the NUL and
  // act on C:\a, another file than the one named.
  auto nul = wide_path(std::wstring(L"C:\\a\0b", 6));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind(), ErrorKind::InvalidInput);
}

// A relative path is as long as the current folder makes it.
TEST(WindowsFiles, AShortRelativePathUnderADeepFolderTakesTheVerbatimForm) {
  testing::TempDir dir;
  const fs::path top = dir.path() / std::string(20, 'd');
  // Each step adds 21 characters, so the loop ends between 230 and 250 when it starts below 230:
  // short enough to be a current folder, while the 44 characters of the file name and a separator
  // bring the whole to at least 275.
  fs::path deep = top;
  while (deep.native().size() < 230) deep /= std::string(20, 'd');
  ASSERT_TRUE(create_dir_all(deep));
  std::array<wchar_t, MAX_PATH> saved{};
  ASSERT_GT(::GetCurrentDirectoryW(static_cast<DWORD>(saved.size()), saved.data()), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(deep.c_str()));
  const fs::path relative = std::string(40, 'f') + ".txt";
  // Both calls have to run while the deep folder is current. The current folder belongs to the
  // whole process, so it is put back before the assertions, which could leave the test early.
  auto form = wide_path(relative);
  const bool written = write_file_atomic(relative, "deep").has_value();
  ::SetCurrentDirectoryW(saved.data());
  ASSERT_TRUE(form) << form.error().text();
  EXPECT_EQ(*form, L"\\\\?\\" + deep.native() + L"\\" + relative.native());
  EXPECT_TRUE(written);
  // The size 4 is that of "deep", read through the absolute path: the relative write landed in the
  // intended folder.
  EXPECT_EQ(symlink_metadata(deep / relative).value_or(Metadata{}).size, 4u);
  // Possible only because the process has left the folder; Windows does not delete one that is
  // current.
  ASSERT_TRUE(remove_dir_all(top));
}

// Past 260 characters: files, folders, links, locks, free space and a
// program to start (not under Wine, whose CreateProcessW stops at 260).
TEST(WindowsFiles, EveryCallTakesAPathOfMoreThan300Characters) {
  testing::TempDir dir;
  const fs::path top = dir.path() / std::string(100, 'a');
  const fs::path folder = top / std::string(100, 'b') / std::string(100, 'c');
  const fs::path file = folder / "file.txt";
  // Guards the premise: three names of 100 characters and their separators already exceed 300.
  ASSERT_GT(file.native().size(), 300u);
  ASSERT_TRUE(create_dir_all(folder));
  ASSERT_TRUE(write_file_atomic(file, "long"));
  auto opened = File::open(file, {.read = true, .write = true});
  ASSERT_TRUE(opened) << opened.error().text();
  std::array<std::byte, 4> bytes{};
  ASSERT_TRUE(opened->read_exact(bytes));
  auto lock = try_lock_file(std::move(*opened), LockMode::Exclusive);
  ASSERT_TRUE(lock && *lock);
  // An exclusive LockFileEx lock also keeps other handles from reading, so it has to go before the
  // file is copied below.
  lock->reset();
  EXPECT_EQ(symlink_metadata(file).value_or(Metadata{}).size, 4u);
  EXPECT_TRUE(metadata(file).value_or(Metadata{}).is_file());
  EXPECT_TRUE(restrict_to_owner(file));
  ASSERT_TRUE(platform::copy_file(file, folder / "copy.txt"));
  ASSERT_TRUE(hard_link(file, folder / "link.txt"));
  ASSERT_TRUE(replace_file(folder / "copy.txt", folder / "moved.txt"));
  // Only the mode comes from file.txt; the attribute is set on moved.txt, which is a copy. Set on
  // link.txt it would make file.txt read-only too, as the two are one file.
  Permissions read_only{symlink_metadata(file)->mode};
  read_only.set_read_only(true);
  ASSERT_TRUE(set_permissions(folder / "moved.txt", read_only));
  auto entries = read_dir(folder);
  ASSERT_TRUE(entries);
  // file.txt, link.txt and moved.txt: copy.txt became moved.txt.
  EXPECT_EQ(entries->size(), 3u);
  // Wine's GetFinalPathNameByHandleW stops at 260 characters.
  if (auto canonical = canonicalize(file); canonical || !testing::running_under_wine()) {
    ASSERT_TRUE(canonical) << canonical.error().text();
    EXPECT_EQ(canonical->filename(), fs::path("file.txt"));
  }
  // The path of a file, not only of a folder, has to be accepted. An error counts as 0 and fails
  // the check.
  EXPECT_GT(available_space(file).value_or(0), 0u);
  ASSERT_TRUE(platform::copy_file(probe_program, folder / "probe.exe"));
  // Wine's CreateProcessW finds no program past 260 characters.
  if (!testing::running_under_wine()) {
    auto run = run_probe({.program = folder / "probe.exe", .arguments = {"args", "far"}});
    EXPECT_EQ(run.output, "far\n");
  }
  ASSERT_TRUE(remove_file(folder / "link.txt"));
  // Also has to remove the read-only moved.txt, on paths past the limit.
  ASSERT_TRUE(remove_dir_all(top));
  EXPECT_EQ(symlink_metadata(top).error().kind(), ErrorKind::NotFound);
}

TEST(WindowsPipes, AClientProcessIsNamedByItsOwnIdAndAnswered) {
  // The random part keeps test runs at the same time from meeting on one pipe name. The server
  // exists before the child starts, so the child finds it.
  auto server = LocalPipeServer::create(*private_pipe_folder() / ("tavrin-test-" + *random_alphanumeric(16)));
  ASSERT_TRUE(server) << server.error().text();
  auto child = Process::start(
      {.program = probe_program, .arguments = {"pipe", path_to_utf8(server->path())}, .output = Stdio::Pipe});
  ASSERT_TRUE(child) << child.error().text();
  auto accepted = server->accept();
  // The outer result is an error of the call, the inner optional is empty when the server was
  // stopped; a client is there only when both hold.
  ASSERT_TRUE(accepted && *accepted);
  auto& [connection, peer] = **accepted;
  EXPECT_EQ(peer.pid, child->id());
  EXPECT_NE(peer.pid, current_process_id());
  EXPECT_TRUE(peer.same_user);
  std::string line;
  char c = 0;
  while (!line.ends_with('\n')) {
    // Reads one byte at a time, so nothing behind the line break is taken from the connection.
    auto n = connection.read_some(std::span(&c, 1));
    // Zero bytes mean that the client has gone. Stopping here keeps the loop from waiting for a
    // line break that cannot come.
    ASSERT_TRUE(n && *n == 1);
    line += c;
  }
  EXPECT_EQ(line, "hello\n");
  ASSERT_TRUE(connection.write_all("welcome\n"));
  auto output = child->take_output();
  // The probe prints the answer it got, so this shows that the reply arrived whole, and reading to
  // the end waits until the probe has closed its output.
  EXPECT_EQ(read_all(*output), "welcome\n");
  EXPECT_EQ(child->wait().value_or(ExitStatus{}), (ExitStatus{.code = 0}));
}

TEST(WindowsPipes, OnlyPipeNamesAreTakenAndOnlyTheOwnerIsAdmitted) {
  // In turn: a path that is no pipe, an empty name, a name with a backslash in it, and a pipe on
  // another computer.
  for (const char* outside : {"C:\\pipe", "\\\\.\\pipe\\", "\\\\.\\pipe\\a\\b", "\\\\host\\pipe\\a"}) {
    auto refused = LocalPipeServer::create(outside);
    ASSERT_FALSE(refused) << outside;
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput) << outside;
  }

  auto server = LocalPipeServer::create(*private_pipe_folder() / ("tavrin-test-" + *random_alphanumeric(16)));
  ASSERT_TRUE(server) << server.error().text();
  // READ_CONTROL is just the right to read the security descriptor; nothing is sent or read
  // through this handle.
  HANDLE client = ::CreateFileW(server->path().c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << OsError::last().text();
  // The owner and the DACL will point into the descriptor, so that one is freed only after the
  // last comparison.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read =
      ::GetSecurityInfo(client, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
  ::CloseHandle(client);
  // GetSecurityInfo returns its error code and does not promise to set the last error, so the text
  // is made from the returned value.
  ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS)) << OsError::from_code(static_cast<int>(read)).text();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing is inherited";
  ASSERT_NE(dacl, nullptr) << "a missing DACL would admit everyone";
  // One entry means that nobody else is named. Its type and SID are checked below, as a single
  // entry could still admit a whole group.
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &entry));
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // This user by name, owner and the one admitted: not "the owner" (OW),
  // which for an elevated process would be the Administrators group.
  const auto user = own_user();
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(::EqualSid(owner, user.sid())) << "this user owns the pipe";
  // SidStart is the first part of a SID stored inside the entry, so its address is the SID.
  // EqualSid takes a pointer that is not const but changes nothing.
  EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), user.sid())) << "this user alone";
  ::LocalFree(descriptor);
}

// A client that connects and is gone before the server takes it: it never
// surfaces, or surfaces unnamed (or as itself), and the next client is served.
TEST(WindowsPipes, AClientGoneBeforeItIsNamedDoesNotStopTheNext) {
  auto server = LocalPipeServer::create(*private_pipe_folder() / ("tavrin-test-" + *random_alphanumeric(16)));
  ASSERT_TRUE(server) << server.error().text();
  ASSERT_TRUE(connect_local_pipe(server->path()));  // dropped at once
  auto child = Process::start(
      {.program = probe_program, .arguments = {"pipe", path_to_utf8(server->path())}, .output = Stdio::Pipe});
  ASSERT_TRUE(child) << child.error().text();
  std::optional<AcceptedPipe> served;
  // Two rounds are enough: the client that left can use up one accept at most, and the probe gets
  // the other. The loop ends as soon as the probe is served, as a further accept would wait for a
  // client that never comes.
  for (int attempt = 0; attempt < 2 && !served; ++attempt) {
    auto accepted = server->accept();
    ASSERT_TRUE(accepted && *accepted) << (accepted ? "stopped" : accepted.error().text());
    // The process id picks out the probe; the connection that was dropped came from this process.
    // The accepted pipe is moved out, as it has to outlive this round.
    if ((*accepted)->peer.pid == child->id()) served = std::move(**accepted);
  }
  ASSERT_TRUE(served) << "the probe was not served";
  std::string line;
  char c = 0;
  while (!line.ends_with('\n')) {
    auto n = served->connection.read_some(std::span(&c, 1));
    ASSERT_TRUE(n && *n == 1);
    line += c;
  }
  EXPECT_EQ(line, "hello\n");
  ASSERT_TRUE(served->connection.write_all("welcome\n"));
  auto output = child->take_output();
  EXPECT_EQ(read_all(*output), "welcome\n");
  EXPECT_EQ(child->wait().value_or(ExitStatus{}), (ExitStatus{.code = 0}));
}

// The entry as the Credential Manager shows it: "<service>:<user>", the user
// name beside it, the secret as UTF-8, kept on this computer only.
TEST(WindowsCredentials, AnEntryIsAGenericCredentialNamedByServiceAndUser) {
  auto store = open_system_credential_store();
  ASSERT_TRUE(store) << store.error().text();
  // A random service name keeps the test away from real entries and from other runs.
  const std::string service = "com.tavrin.test-" + *random_alphanumeric(8);
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break the "c" would become part of \xA9.
  ASSERT_TRUE((*store)->write_secret(service, "sub:1",
                                     "s\xC3\xA9"
                                     "cret"));
  PCREDENTIALW found = nullptr;
  const std::wstring target = *to_wide(service + ":sub:1");
  // Read past the store, straight from the system, to check the form in which the entry is kept
  // and not only that it can be read back.
  ASSERT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) << OsError::last().text();
  EXPECT_EQ(std::wstring(found->UserName), L"sub:1");
  EXPECT_EQ(found->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  // The secret is not ended by a NUL, so its length comes from the blob's size: 7 bytes here, with
  // two for the accented letter.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize),
            "s\xC3\xA9"
            "cret");
  ::CredFree(found);

  // A colon in the service name could make two entries one; a secret over
  // what a credential holds is refused whole, never cut.
  auto colon = (*store)->write_secret("com.tavrin:x", "y", "s");
  // The service "com.tavrin:x" with user "y" and the service "com.tavrin" with user "x:y" would
  // both be named com.tavrin:x:y. The user name may hold a colon, as "sub:1" does.
  ASSERT_FALSE(colon);
  EXPECT_TRUE(colon.error().is<CredentialError::PlatformFailure>()) << colon.error().debug();
  // 2560 bytes is the most that a generic credential holds. This also overwrites the secret
  // written above under the same name.
  EXPECT_TRUE((*store)->write_secret(service, "sub:1", std::string(2560, 'a')));
  EXPECT_FALSE((*store)->write_secret(service, "sub:1", std::string(2561, 'a')));
  // The refused write of 2561 bytes has left the earlier secret whole.
  EXPECT_EQ((*store)->read_secret(service, "sub:1").value(), std::string(2560, 'a'));
  // The Credential Manager outlasts the test, so the entry has to be taken out again.
  ASSERT_TRUE((*store)->delete_secret(service, "sub:1"));
}

}  // namespace
}  // namespace tavrin::platform
