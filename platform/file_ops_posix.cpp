/*
 * Implements the file, folder and temporary-file operations with POSIX system calls and reports
 * their failures as OsError values. Paths go through c_path() before they reach the system, and
 * calls that a signal may interrupt run inside retry_eintr(). The two moves share one sequence:
 * flush the source, rename, then flush the folders of both names. Tree removal descends through
 * open folder descriptors instead of paths, so renaming a parent meanwhile does not redirect it.
 * errno has to be read or saved before any cleanup call, which may overwrite it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/file_ops.h"
#include "platform/random.h"

namespace tavrin::platform {
namespace {

// The most that copy_file() moves with one read; too large for the stack, so it allocates this on
// the heap.
constexpr std::size_t copy_buffer_bytes = 256 * 1024;
// Six places with 62 possible characters give about 57 billion names, so even a second attempt is
// rare.
constexpr int temp_name_attempts = 16;
// Has to agree with the length is_temporary_file_name() expects, else files made here would not be
// recognised by it.
constexpr std::size_t temp_suffix_chars = 6;
// What open() and mkdir() create: the user's alone.
constexpr mode_t new_file_mode = 0600;
constexpr mode_t new_folder_mode = 0700;

// Reads errno, so it must directly follow the failed call.
std::unexpected<OsError> last_error() { return std::unexpected(OsError::last()); }

// The C form of a path. An embedded NUL would silently cut the path short at
// the system call, so it is refused instead.
std::expected<const char*, OsError> c_path(const std::filesystem::path& path) {
  // Without this, "a\0b" would reach the system as "a" and act on another file.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "path contains a NUL byte"));
  }
  // Points into `path`, so it is valid only while the caller's path lives unchanged.
  return path.c_str();
}

// Runs a system call again while a signal interrupts it.
template <typename Call>
auto retry_eintr(Call&& call) {
  // Fits only calls that report failure as -1 and may be repeated. close() must not go through
  // here, since its descriptor is gone even after an interruption.
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

FileType file_type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::File;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

Metadata metadata_of(const struct stat& st) {
  Metadata m;
  m.type = file_type_of(st.st_mode);
  m.read_only = (st.st_mode & S_IWUSR) == 0;
  // st_size is signed; a negative value would turn into a huge unsigned one.
  m.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  // The nanoseconds count forward even before the epoch: -1 s with 750,000,000 ns is a quarter of
  // a second before it. Adding both parts therefore works for either sign.
  auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  m.last_write = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
  m.volume_id = static_cast<std::uint64_t>(st.st_dev);
  m.file_index = static_cast<std::uint64_t>(st.st_ino);
  // Drops the file type bits and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  m.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return m;
}

// "a.txt" has an empty parent path, which no system call accepts as a folder, so it becomes ".".
std::filesystem::path folder_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Write-through for a move: the moved file's data is on disk before its new
// name is. A source we cannot open (a link, no access) is left to the move to
// judge.
std::expected<void, OsError> sync_before_move(const char* from) {
  int fd = retry_eintr([&] { return ::open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return {};
  int rc = retry_eintr([&] { return ::fsync(fd); });
  // Saved because close() may overwrite the errno of fsync().
  int saved = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(OsError::from_code(saved));
  return {};
}

// After a move, the folders of both names, so the move itself is on disk.
std::expected<void, OsError> sync_after_move(const std::filesystem::path& from,
                                             const std::filesystem::path& to) {
  // The new name is flushed first. In the other order, a crash in between could keep the loss of
  // the old name without the new one being on disk.
  auto to_folder = folder_of(to);
  if (auto synced = sync_folder(to_folder); !synced) return synced;
  auto from_folder = folder_of(from);
  // Compares spellings only: "data" and "./data" count as two folders, which costs no more than a
  // second flush.
  if (from_folder != to_folder) return sync_folder(from_folder);
  return {};
}

std::expected<int, OsError> open_flags(const OpenOptions& o) {
  // Asking to append implies writing, so `append` alone opens with O_WRONLY and O_APPEND.
  const bool writes = o.write || o.append;
  int flags = 0;
  if (o.read && writes) {
    flags = O_RDWR;
  } else if (o.read) {
    flags = O_RDONLY;
  } else if (writes) {
    flags = O_WRONLY;
  } else {
    return std::unexpected(
        OsError(ErrorKind::InvalidInput, "open options ask for neither reading nor writing"));
  }
  // POSIX leaves truncation through a read-only open undefined, so it is refused before the system
  // sees it.
  if (!writes && (o.truncate || o.create || o.create_new)) {
    return std::unexpected(
        OsError(ErrorKind::InvalidInput, "creating or truncating a file needs write access"));
  }
  // With `create_new` the file starts empty, so truncating has no meaning and the pair is let
  // through.
  if (o.append && o.truncate && !o.create_new) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "open options ask to both append and truncate"));
  }
  if (o.append) flags |= O_APPEND;
  // `create_new` outranks `create` and `truncate`: O_EXCL makes the open fail when anything, even
  // a dangling link, has the name.
  if (o.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else {
    if (o.create) flags |= O_CREAT;
    if (o.truncate) flags |= O_TRUNC;
  }
  // Keeps a program started by this process from inheriting the descriptor and holding the file
  // open.
  return flags | O_CLOEXEC;
}

// Declared ahead because it and remove_entry_at() call each other, going one folder deeper each
// time. Each level keeps one descriptor open until it is emptied.
std::expected<void, OsError> remove_tree_at(int dir_fd);

// Removes one entry of an open folder; a folder is emptied first. Opening
// with O_NOFOLLOW means a link is never entered, even one swapped in meanwhile.
std::expected<void, OsError> remove_entry_at(int dir_fd, const char* name, bool is_dir) {
  if (is_dir) {
    int child =
        retry_eintr([&] { return ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (child >= 0) {
      // The descriptor now belongs to remove_tree_at(), which closes it on failure too, so it must
      // not be closed here.
      if (auto removed = remove_tree_at(child); !removed) return removed;
      // An entry that vanished meanwhile counts as removed, here and below: the aim is reached
      // whoever did it.
      if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return last_error();
      return {};
    }
    if (errno == ENOENT) return {};
    // These codes mean that a file or a link has taken the folder's place. Other failures, such as
    // missing access, end the removal.
    if (errno != ENOTDIR && errno != ELOOP) return last_error();
    // No longer a folder: remove whatever it became as a plain entry.
  }
  if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return last_error();
  return {};
}

// Empties the folder open as `dir_fd`, which it takes over and closes.
std::expected<void, OsError> remove_tree_at(int dir_fd) {
  // On success the stream owns the descriptor and closedir() closes it. On failure it is still
  // ours and is closed by hand, after the error has been read.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dir_fd), ::closedir);
  if (!dir) {
    auto error = OsError::last();
    ::close(dir_fd);
    return std::unexpected(error);
  }
  for (;;) {
    // readdir() returns null both at the end and on failure, and only errno tells them apart. It
    // is cleared in each round because the removals below may leave a value such as ENOENT in it.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      return {};
    }
    std::string_view name = entry->d_name;
    // Following these would lead back into this folder or up into its parent.
    if (name == "." || name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not give the type with the entry. It is then asked for relative to the
    // open folder, without following a link.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return last_error();
      }
      is_dir = S_ISDIR(st.st_mode);
    }
    if (auto removed = remove_entry_at(dir_fd, entry->d_name, is_dir); !removed) return removed;
  }
}

}  // namespace

// ---- Permissions

bool Permissions::read_only() const { return (mode & S_IWUSR) == 0; }

// The two directions are not inverse: 0664 becomes 0444 when set, and 0644 when cleared, since the
// group's write bit is not given back.
void Permissions::set_read_only(bool read_only) {
  if (read_only) {
    mode &= ~static_cast<std::uint32_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
}

// ---- File

std::expected<File, OsError> File::open(const std::filesystem::path& path, const OpenOptions& options) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  auto flags = open_flags(options);
  if (!flags) return std::unexpected(flags.error());
  // The mode counts only when the call creates the file; an existing one keeps its bits.
  int fd = retry_eintr([&] { return ::open(*c, *flags, new_file_mode); });
  if (fd < 0) return last_error();
  return File(fd);
}

std::expected<void, OsError> File::close() {
  // Closing twice is harmless, which lets the destructor run after an explicit close().
  if (fd_ < 0) return {};
  // The descriptor is gone after close() whatever it returns; never retry it.
  int rc = ::close(std::exchange(fd_, -1));
  // After an interruption the descriptor is gone as well, so there is nothing left for the caller
  // to act on.
  if (rc != 0 && errno != EINTR) return last_error();
  return {};
}

std::expected<std::size_t, OsError> File::read(std::span<std::byte> buffer) {
  // An empty buffer also yields 0, the sign for end of file, so loops that stop at 0 must pass a
  // buffer with room.
  ssize_t n = retry_eintr([&] { return ::read(fd_, buffer.data(), buffer.size()); });
  if (n < 0) return last_error();
  return static_cast<std::size_t>(n);
}

std::expected<void, OsError> File::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // A write may take only part: if 4 of 10 bytes are accepted, the next round offers the other
    // 6. After a failure, the part already written stays in the file.
    ssize_t n = retry_eintr([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (n < 0) return last_error();
    // Without this a write that takes nothing would repeat forever.
    if (n == 0) return std::unexpected(OsError(ErrorKind::Other, "failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::uint64_t, OsError> File::seek(SeekFrom from, std::int64_t offset) {
  int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  // The offset may be negative from the current position or the end: -4 from the end of a 10-byte
  // file gives 6. A position before the start fails and leaves the offset where it was.
  off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) return last_error();
  return static_cast<std::uint64_t>(pos);
}

std::expected<std::uint64_t, OsError> File::size() const {
  // Asks for the metadata instead of seeking to the end, so the read and write position does not
  // move.
  auto m = metadata();
  if (!m) return std::unexpected(m.error());
  return m->size;
}

std::expected<void, OsError> File::set_len(std::uint64_t length) {
  // off_t is signed, so a larger value could turn negative in the cast below.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "file length out of range"));
  }
  if (retry_eintr([&] { return ::ftruncate(fd_, static_cast<off_t>(length)); }) != 0) return last_error();
  return {};
}

std::expected<void, OsError> File::sync_all() {
  if (retry_eintr([&] { return ::fsync(fd_); }) != 0) return last_error();
  return {};
}

std::expected<Metadata, OsError> File::metadata() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return last_error();
  return metadata_of(st);
}

// ---- TempFile

std::expected<TempFile, OsError> TempFile::create_in(const std::filesystem::path& folder) {
  // Holds the error of the last taken name. Each round either returns or sets it, so it has a
  // value whenever the loop runs out.
  std::optional<OsError> collision;
  for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
    auto suffix = random_alphanumeric(temp_suffix_chars);
    if (!suffix) return std::unexpected(suffix.error());
    auto path = folder / (".tmp" + *suffix);
    auto c = c_path(path);
    if (!c) return std::unexpected(c.error());
    // O_EXCL makes the check and the creation one step, so a file or link that already has the
    // name is never opened.
    int fd = retry_eintr([&] { return ::open(*c, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode); });
    if (fd >= 0) return TempFile(std::move(path), File(fd));
    // Only a taken name is worth another try; a missing folder or lack of access would fail the
    // same way with any name.
    if (errno != EEXIST) return last_error();
    collision = OsError::last();
  }
  return std::unexpected(*collision);
}

// ---- Free functions

std::expected<Metadata, OsError> symlink_metadata(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  struct stat st {};
  if (::lstat(*c, &st) != 0) return last_error();
  return metadata_of(st);
}

std::expected<Metadata, OsError> metadata(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  struct stat st {};
  if (::stat(*c, &st) != 0) return last_error();
  return metadata_of(st);
}

std::expected<void, OsError> set_permissions(const std::filesystem::path& path, Permissions permissions) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  // AT_SYMLINK_NOFOLLOW: a link swapped in after the caller looked is refused
  // (EOPNOTSUPP) rather than followed to its target.
  if (::fchmodat(AT_FDCWD, *c, static_cast<mode_t>(permissions.mode & 07777), AT_SYMLINK_NOFOLLOW) != 0) {
    return last_error();
  }
  return {};
}

std::expected<void, OsError> make_executable(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  struct stat st {};
  if (::fstatat(AT_FDCWD, *c, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return std::unexpected(OsError(ErrorKind::InvalidInput, "not a regular file"));
  // Shifting each read bit by two places gives the execute bit of the same class: 0640 has 0440,
  // shifted 0110, and ends as 0750. Others, who cannot read it, get no execute permission.
  const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
  // Nothing to change means no call that could fail, so a file already executable succeeds even
  // when we may not change its mode.
  if (mode == (st.st_mode & 07777)) return {};
  if (::fchmodat(AT_FDCWD, *c, mode, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return {};
}

std::expected<void, OsError> replace_file(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  auto c_from = c_path(from);
  if (!c_from) return std::unexpected(c_from.error());
  auto c_to = c_path(to);
  if (!c_to) return std::unexpected(c_to.error());

  if (auto synced = sync_before_move(*c_from); !synced) return synced;
  // The name switches in one step: whoever opens `to` gets the old file or the new one. A move to
  // another volume fails here and leaves both as they were.
  if (::rename(*c_from, *c_to) != 0) return last_error();
  // An error from here comes after the rename, so the caller then finds the file already under its
  // new name.
  return sync_after_move(from, to);
}

// File systems that cannot sync folders say EINVAL; there is nothing more to do.
std::expected<void, OsError> sync_folder(const std::filesystem::path& folder) {
  auto c = c_path(folder);
  if (!c) return std::unexpected(c.error());
  int fd = retry_eintr([&] { return ::open(*c, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return last_error();
  int rc = ::fsync(fd);
  // Saved before close() can overwrite it.
  int saved = errno;
  ::close(fd);
  if (rc != 0 && saved != EINVAL) return std::unexpected(OsError::from_code(saved));
  return {};
}

std::expected<void, OsError> move_file_no_replace(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  auto c_from = c_path(from);
  if (!c_from) return std::unexpected(c_from.error());
  auto c_to = c_path(to);
  if (!c_to) return std::unexpected(c_to.error());
  if (auto synced = sync_before_move(*c_from); !synced) return synced;
  if (::renameat2(AT_FDCWD, *c_from, AT_FDCWD, *c_to, RENAME_NOREPLACE) != 0) {
    // EINVAL comes from a file system that lacks the flag, ENOSYS from a kernel without the call.
    // A taken name gives EEXIST and is returned as it is.
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // A file system without the flag: a new hard link fails just as atomically
    // when the name is taken; then the old name goes.
    if (::link(*c_from, *c_to) != 0) return last_error();
    // The file has both names for a moment, so a stop at this point leaves two names instead of
    // none.
    if (::unlink(*c_from) != 0) return last_error();
  }
  return sync_after_move(from, to);
}

std::expected<std::uint64_t, OsError> copy_file(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
  auto source = File::open(from, {.read = true});
  if (!source) return std::unexpected(source.error());
  auto source_meta = source->metadata();
  if (!source_meta) return std::unexpected(source_meta.error());
  // Tested before the target is opened: a folder can be opened for reading too, and the copy would
  // fail only after the target had been created and cut.
  if (!source_meta->is_file()) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "the source of a copy is not a regular file"));
  }
  // Not truncated at open: when both paths name one file (the same path, or a
  // hard link), truncating would destroy the very data to be copied.
  auto target = File::open(to, {.write = true, .create = true});
  if (!target) return std::unexpected(target.error());
  auto target_meta = target->metadata();
  if (!target_meta) return std::unexpected(target_meta.error());
  // The volume and the inode are compared, not the paths, since a hard link is the same file under
  // another name.
  if (target_meta->volume_id == source_meta->volume_id &&
      target_meta->file_index == source_meta->file_index) {
    return std::unexpected(
        OsError(ErrorKind::InvalidInput, "the source and destination of a copy are one file"));
  }
  // Only now is it known that the old content of the target is not the source, so it can go.
  if (auto cut = target->set_len(0); !cut) return std::unexpected(cut.error());
  // Like the platform copy, the permission bits (read-only) travel along.
  if (::fchmod(target->native_handle(), static_cast<mode_t>(source_meta->mode)) != 0) return last_error();

  auto buffer = std::make_unique<std::byte[]>(copy_buffer_bytes);
  std::uint64_t copied = 0;
  for (;;) {
    auto n = source->read({buffer.get(), copy_buffer_bytes});
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (auto written = target->write_all({buffer.get(), *n}); !written)
      return std::unexpected(written.error());
    copied += *n;
  }
  // A write error may show only at closing, so the count is returned after that has succeeded.
  // Unlike copy_to_new_file(), nothing is flushed to disk here.
  if (auto closed = target->close(); !closed) return std::unexpected(closed.error());
  return copied;
}

std::expected<void, OsError> hard_link(const std::filesystem::path& existing,
                                       const std::filesystem::path& new_link) {
  auto c_existing = c_path(existing);
  if (!c_existing) return std::unexpected(c_existing.error());
  auto c_new = c_path(new_link);
  if (!c_new) return std::unexpected(c_new.error());
  // Flags 0: a link given as `existing` is linked itself, not its target.
  if (::linkat(AT_FDCWD, *c_existing, AT_FDCWD, *c_new, 0) != 0) return last_error();
  return {};
}

std::expected<void, OsError> keep_file_copy(const std::filesystem::path& file,
                                            const std::filesystem::path& copy,
                                            const std::filesystem::path& scratch) {
  auto linked = hard_link(file, copy);
  // A link adds just one entry, in the folder of `copy`, so that is the folder to flush.
  if (linked) return sync_folder(folder_of(copy));
  // Only a volume or file that takes no (more) links is worth a copy; any
  // other failure would meet the copy too.
  switch (linked.error().raw_code().value_or(0)) {
    case EPERM:
    case EMLINK:
    case EXDEV:
    case EOPNOTSUPP:
    case ENOSYS:
      return copy_file_into_place(file, copy, scratch);
    default:
      // An error without a system code, such as the one for a NUL byte in a path, counts as 0
      // above and ends up here as well.
      return linked;
  }
}

std::expected<void, OsError> create_dir_all(const std::filesystem::path& path) {
  if (path.empty()) return {};
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  // Tried before looking at the parent, so the usual case of an existing parent takes one call.
  if (::mkdir(*c, new_folder_mode) == 0) return {};
  int saved = errno;
  if (saved == ENOENT) {
    auto parent = path.parent_path();
    // With only "a" present, "a/b/c" fails with ENOENT, the recursion makes "a/b", and the second
    // mkdir() makes "c". The root is its own parent, so the comparison keeps the recursion from
    // running forever.
    if (!parent.empty() && parent != path) {
      if (auto made = create_dir_all(parent); !made) return made;
      if (::mkdir(*c, new_folder_mode) == 0) return {};
      // Another process may have made the folder since; the EEXIST from that goes to the check
      // below.
      saved = errno;
    }
  }
  if (saved == EEXIST) {
    // Existing is fine only when it is a folder (someone may have raced us).
    struct stat st {};
    // stat() follows links, so a link that leads to a folder is accepted.
    if (::stat(*c, &st) == 0 && S_ISDIR(st.st_mode)) return {};
  }
  // Uses the saved code because stat() may have changed errno.
  return std::unexpected(OsError::from_code(saved));
}

std::expected<void, OsError> create_dir(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  if (::mkdir(*c, new_folder_mode) != 0) return last_error();
  return {};
}

std::expected<void, OsError> remove_file(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  if (::unlink(*c) != 0) return last_error();
  return {};
}

// POSIX frees a name the moment it is deleted, whoever holds the file.
std::expected<void, OsError> remove_file_freeing_name(const std::filesystem::path& path) {
  return remove_file(path);
}

std::expected<void, OsError> remove_dir(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  if (::rmdir(*c) != 0) return last_error();
  return {};
}

std::expected<void, OsError> remove_dir_all(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  struct stat st {};
  // A missing `path` is an error here, unlike an entry inside the tree that vanishes during the
  // removal.
  if (::lstat(*c, &st) != 0) return last_error();
  if (S_ISLNK(st.st_mode)) return remove_file(path);
  if (!S_ISDIR(st.st_mode)) return std::unexpected(OsError::from_code(ENOTDIR));
  // O_NOFOLLOW repeats the link test at the moment of opening, in case the name has changed since
  // lstat().
  int fd = retry_eintr([&] { return ::open(*c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return last_error();
  // Takes over `fd` and closes it. The folder itself remains, since it can only be removed by name
  // once it is empty.
  if (auto emptied = remove_tree_at(fd); !emptied) return emptied;
  if (::rmdir(*c) != 0) return last_error();
  return {};
}

std::expected<std::filesystem::path, OsError> canonicalize(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  // Given a null buffer, realpath() allocates the result with malloc(), so it has to be released
  // with free().
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(*c, nullptr), std::free);
  if (!resolved) return last_error();
  return std::filesystem::path(resolved.get());
}

std::expected<std::vector<DirEntry>, OsError> read_dir(const std::filesystem::path& path) {
  auto c = c_path(path);
  if (!c) return std::unexpected(c.error());
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(*c), ::closedir);
  if (!dir) return last_error();
  std::vector<DirEntry> entries;
  for (;;) {
    // Cleared in each round, so that a null entry with errno still 0 surely means the end of the
    // folder.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      return entries;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FileType type = FileType::Other;
    switch (entry->d_type) {
      case DT_REG:
        type = FileType::File;
        break;
      case DT_DIR:
        type = FileType::Directory;
        break;
      case DT_LNK:
        type = FileType::Symlink;
        break;
      // Without a type from the file system, the entry is looked up by name in the open folder; a
      // link is reported as a link.
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;  // removed while we listed
          return last_error();
        }
        type = file_type_of(st.st_mode);
        break;
      }
      // Sockets, pipes and devices stay FileType::Other.
      default:
        break;
    }
    // The path is built on the one given, so a relative folder yields relative entry paths.
    entries.push_back({std::string(name), path / name, type});
  }
}

}  // namespace tavrin::platform
