// Files and folders behind our own interface (POSIX, and the Windows twin
// file_ops_win.cpp).
//
// Guarantees:
// - Every failure comes back as an OsError value; nothing throws.
// - Metadata, permission changes and removals never follow symbolic links (a
//   link plays the Windows reparse point): they act on the link itself.
// - replace_file() and write_file_atomic() are durable once they return: the
//   file's data and the folder entry have been flushed to disk.
// - write_file_atomic() either replaces the whole target or leaves it as it
//   was, and never leaves its temporary file behind.
// - What is created here is its user's alone: new files are readable and
//   writable by their owner only (0600), new folders enterable by their owner
//   only (0700), as XDG asks of the user's folders, whatever the umask lets
//   through. Windows: what is created inherits the access list of its folder,
//   which in the user's profile admits only the user.
// Not guaranteed: nothing here retries; callers that must ride out a file held
// open by another program use core/base/file_retry.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/native_handle.h"
#include "platform/os_error.h"

namespace tavrin::platform {

// How File::open opens a file. Each open states every option it wants.
struct OpenOptions {
  bool read = false;
  bool write = false;
  // Every write goes to the end, wherever the offset stands. Windows gives
  // such a handle the right to append but not to write at an offset, so it
  // cannot cut the file (set_len) there either.
  bool append = false;
  bool truncate = false;    // cut an existing file to length 0
  bool create = false;      // create when missing
  bool create_new = false;  // create, and fail with AlreadyExists when present
};

enum class SeekFrom { Start, Current, End };

enum class FileType { File, Directory, Symlink, Other };

// What a path's own entry says about itself (links are not followed).
struct Metadata {
  FileType type = FileType::Other;
  // Owner's write bit is clear (the Windows read-only attribute).
  bool read_only = false;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point last_write;
  // Volume and file identity: two paths with equal pairs name one file.
  std::uint64_t volume_id = 0;
  std::uint64_t file_index = 0;
  // The raw permission bits, so they can be written back changed.
  std::uint32_t mode = 0;

  bool is_dir() const { return type == FileType::Directory; }
  bool is_file() const { return type == FileType::File; }
  // A link of any kind, never to be followed.
  bool is_link() const { return type == FileType::Symlink; }
  // Both entries name one file: the same name, or hard links of it.
  bool same_file(const Metadata& other) const {
    return volume_id == other.volume_id && file_index == other.file_index;
  }
};

// A path's permission word. Only the read-only flag is portable.
struct Permissions {
  std::uint32_t mode = 0;

  bool read_only() const;
  // Clearing read-only grants write to the owner only, never to others.
  void set_read_only(bool read_only);
};

// An open file; closed when dropped.
class File {
 public:
  static std::expected<File, OsError> open(const std::filesystem::path& path, const OpenOptions& options);

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Closes now; a close failure (lost delayed write) is reported.
  std::expected<void, OsError> close();

  // Reads up to buffer.size() bytes; 0 means end of file.
  std::expected<std::size_t, OsError> read(std::span<std::byte> buffer);
  // Fills the whole buffer or fails with UnexpectedEof.
  std::expected<void, OsError> read_exact(std::span<std::byte> buffer);
  std::expected<void, OsError> write_all(std::span<const std::byte> bytes);
  std::expected<void, OsError> write_all(std::string_view bytes);
  // Returns the new offset from the start.
  std::expected<std::uint64_t, OsError> seek(SeekFrom from, std::int64_t offset);
  std::expected<std::uint64_t, OsError> size() const;
  std::expected<void, OsError> set_len(std::uint64_t length);
  // Flushes data and metadata to disk.
  std::expected<void, OsError> sync_all();
  // Metadata of the open file itself.
  std::expected<Metadata, OsError> metadata() const;

  // The OS handle, for the few callers that need it (locks).
  NativeHandle native_handle() const { return fd_; }

 private:
  friend class TempFile;
  explicit File(NativeHandle fd) : fd_(fd) {}
  NativeHandle fd_ = invalid_native_handle;
};

// A new, uniquely named file ".tmp" + 6 random letters and digits inside a
// given folder, readable and writable by its owner only. Deleted when dropped
// unless it was moved away.
class TempFile {
 public:
  static std::expected<TempFile, OsError> create_in(const std::filesystem::path& folder);

  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  File& file() { return file_; }
  // Closes the handle; the file stays until removed or dropped.
  std::expected<void, OsError> close() { return file_.close(); }
  // Closes and deletes whatever is at the path now, ignoring failures; after
  // a successful move there is nothing left to delete.
  void remove();

 private:
  TempFile(std::filesystem::path path, File file) : path_(std::move(path)), file_(std::move(file)) {}
  std::filesystem::path path_;
  File file_;
};

// True for the name of a TempFile: ".tmp" followed by 6 letters or digits
// (A-Z, a-z, 0-9).
bool is_temporary_file_name(std::string_view name);

std::expected<Metadata, OsError> symlink_metadata(const std::filesystem::path& path);
// What the path leads to: links are followed (a dangling one is NotFound).
std::expected<Metadata, OsError> metadata(const std::filesystem::path& path);
// Writes the permission word of the entry itself; a link is refused.
std::expected<void, OsError> set_permissions(const std::filesystem::path& path, Permissions permissions);
// Lets a regular file be run as a program: execute permission wherever it may
// be read (POSIX); a link or anything but a regular file is refused. Windows
// runs files by their name, so its twin only checks the file.
std::expected<void, OsError> make_executable(const std::filesystem::path& path);
// Moves `from` over `to` (replacing it) and flushes the file and the folder
// entries, like a move with write-through.
std::expected<void, OsError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Moves `from` to `to` like replace_file(), but fails with AlreadyExists when
// anything is at `to`; the check and the move are one step.
std::expected<void, OsError> move_file_no_replace(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);
// Flushes a folder's entries (new, moved and deleted names) to disk.
std::expected<void, OsError> sync_folder(const std::filesystem::path& folder);
// Copies contents and permission bits onto `to`, replacing it; returns the
// number of bytes copied.
std::expected<std::uint64_t, OsError> copy_file(const std::filesystem::path& from,
                                                const std::filesystem::path& to);
std::expected<void, OsError> hard_link(const std::filesystem::path& existing,
                                       const std::filesystem::path& new_link);
// Copies `from` into a new file `to` (AlreadyExists when anything is there)
// with `from`'s permission bits (attributes), flushed to disk before it is
// closed. A failure may leave a part-written `to`.
std::expected<void, OsError> copy_to_new_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to);
// Copies `from` to `to`, which must not exist, so that `to` never names a
// part-written file, even after a crash: the copy is written as `scratch`
// (anything there first removed) and then moved to `to` without replacing.
// A crash may leave `scratch` behind, never `to` half done.
std::expected<void, OsError> copy_file_into_place(const std::filesystem::path& from,
                                                  const std::filesystem::path& to,
                                                  const std::filesystem::path& scratch);
// Keeps the file `file` also under the name `copy` (nothing may be there)
// without touching `file`: a hard link where the volume allows one, else a
// copy by copy_file_into_place through `scratch`. `copy` is on disk once it
// returns. With replace_file() over `file` afterwards, a file is replaced in
// one step while its previous content stays at hand, and its name never goes
// missing. A missing `file`, a taken `copy` and a file in use are reported
// as they are, never copied around. Windows copies a read-only file, since a
// link shares its attributes and replacing the file would clear them; and
// it takes a `copy` that already names `file` itself as the link of an
// earlier attempt whose flush was refused (a program's file, while its image
// is mapped), so the retry rule can finish the step.
std::expected<void, OsError> keep_file_copy(const std::filesystem::path& file,
                                            const std::filesystem::path& copy,
                                            const std::filesystem::path& scratch);
// An existing folder is success; an existing non-folder is an error.
std::expected<void, OsError> create_dir_all(const std::filesystem::path& path);
// One new folder: AlreadyExists when anything is at the path, so the folder
// is never one that another party made first. Its parent must exist.
std::expected<void, OsError> create_dir(const std::filesystem::path& path);
// A folder at `path` is refused at once (not retryable): only files and links
// are removed here. Windows refuses a folder where a file is expected that
// way in every call (opening it, moving or linking onto it), as POSIX does,
// with "<path> is a folder".
std::expected<void, OsError> remove_file(const std::filesystem::path& path);
// Deletes a file (or link) so that its name is free once this succeeds,
// whoever else holds the file open. Windows keeps a deleted file's name
// while another program holds it with delete sharing (a scanner, a backup
// tool), until that program closes it: the file is first renamed to a new
// ".tmp" + 6 random letters and digits name in its folder, then deleted; a
// file that cannot be deleted yet (a running program's) stays under that
// name for a later tidy-up, and the call still succeeds. A file held without
// delete sharing fails the renaming as remove_file() fails. POSIX:
// remove_file(). A folder is refused at once, as by remove_file().
std::expected<void, OsError> remove_file_freeing_name(const std::filesystem::path& path);
// Removes an empty folder; a folder that still has entries is an error.
std::expected<void, OsError> remove_dir(const std::filesystem::path& path);
// Removes a folder tree. Links inside it are removed, never followed; a link
// given as `path` is removed itself.
std::expected<void, OsError> remove_dir_all(const std::filesystem::path& path);
// The absolute path with every link resolved; the path must exist.
std::expected<std::filesystem::path, OsError> canonicalize(const std::filesystem::path& path);

struct DirEntry {
  std::string name;
  std::filesystem::path path;
  FileType type = FileType::Other;  // of the entry itself, links not followed
};
// The entries of a folder without "." and "..", in no particular order.
std::expected<std::vector<DirEntry>, OsError> read_dir(const std::filesystem::path& path);

// Replaces the whole target: a temporary file in the target's folder, write,
// flush to disk, move over the target, flush the folder. On failure the target
// is untouched and the temporary file is gone.
std::expected<void, OsError> write_file_atomic(const std::filesystem::path& target,
                                               std::span<const std::byte> bytes);
std::expected<void, OsError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tavrin::platform
