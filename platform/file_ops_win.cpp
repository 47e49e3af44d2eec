#include <windows.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/file_ops.h"
#include "platform/native_handle_win.h"
#include "platform/random.h"
#include "platform/system_call_win.h"
#include "platform/utf8.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {
namespace {

constexpr std::size_t copy_buffer_bytes = 256 * 1024;
constexpr int temp_name_attempts = 16;
constexpr std::size_t temp_suffix_chars = 6;
// Every open shares reading, writing and deleting, so that our own handles
// never stand in another program's way (nor in a rename of our own).
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::chrono::system_clock::time_point time_of(const FILETIME& ft) {
  // 100 ns ticks since 1601-01-01; 11644473600 s lie between 1601 and 1970.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const auto since_1601 =
      std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(static_cast<std::int64_t>(ticks));
  const auto since_1970 = since_1601 - std::chrono::seconds(11'644'473'600LL);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
}

FileType type_of(DWORD attributes) {
  // Any reparse point (symbolic link, junction, mount point) is a link:
  // never followed, never entered.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileType::Symlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileType::Directory;
  return FileType::File;
}

std::expected<Metadata, OsError> metadata_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return last_error();
  Metadata m;
  m.type = type_of(info.dwFileAttributes);
  m.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  m.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  m.last_write = time_of(info.ftLastWriteTime);
  m.volume_id = info.dwVolumeSerialNumber;
  m.file_index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  m.mode = info.dwFileAttributes;
  return m;
}

// The metadata of an entry opened by path. Some file systems (and Wine) leave
// the reparse-point bit out of the handle's answer while the path's
// attributes carry it: either one makes the entry a link, so that a link is
// refused rather than followed.
std::expected<Metadata, OsError> metadata_of_entry(HANDLE h, const std::filesystem::path& path) {
  auto m = metadata_of_handle(h);
  if (!m) return m;
  const auto w = wide_path(path);
  const DWORD by_path = w ? ::GetFileAttributesW(w->c_str()) : INVALID_FILE_ATTRIBUTES;
  if (by_path != INVALID_FILE_ATTRIBUTES && (by_path & FILE_ATTRIBUTE_REPARSE_POINT)) {
    m->mode |= FILE_ATTRIBUTE_REPARSE_POINT;
    m->type = FileType::Symlink;
  }
  return m;
}

// A move or delete refused with "access denied" may only mean that another
// program holds the file open without sharing deletion: asking for the
// right to delete tells the two apart. A held file becomes the sharing
// violation it is, so that the player is told another program uses it;
// anything else stays as it was.
OsError diagnose_denied(OsError error, const std::filesystem::path& path) {
  if (error.raw_code() != ERROR_ACCESS_DENIED) return error;
  const auto w = wide_path(path);
  if (!w) return error;
  HANDLE h = ::CreateFileW(w->c_str(), DELETE, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return error;
  }
  if (::GetLastError() == ERROR_SHARING_VIOLATION) return OsError::from_code(ERROR_SHARING_VIOLATION);
  return error;
}

enum class Links { Open, Follow };

// Opens the entry itself (a link is not followed), or what it leads to, for
// its metadata or its attributes; folders open too.
std::expected<UniqueHandle, OsError> open_entry(const std::filesystem::path& path, DWORD access,
                                                Links links = Links::Open) {
  auto w = wide_path(path);
  if (!w) return std::unexpected(w.error());
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Open ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = ::CreateFileW(w->c_str(), access, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  return UniqueHandle(h);
}

// Writes the attribute word through an open handle (0 would mean "leave as
// it is", so an empty word becomes FILE_ATTRIBUTE_NORMAL).
std::expected<void, OsError> set_attributes_of(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return last_error();
  return {};
}

// Clears the read-only attribute of a regular file (never of a link), so a
// move or delete can go over it as it does on POSIX. True when it changed.
bool clear_read_only_file(const std::filesystem::path& path) {
  auto entry = open_entry(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (!entry) return false;
  auto m = metadata_of_entry(entry->get(), path);
  if (!m || !m->is_file() || !m->read_only) return false;
  return set_attributes_of(entry->get(), m->mode & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)).has_value();
}

// Windows refuses a folder where a file is expected with "access denied",
// which the retry rule would try again for nothing: a folder (not a link to
// one) is told apart and refused for what it is, at once, as POSIX does
// (EISDIR), naming the path.
OsError unless_a_folder(OsError error, const std::filesystem::path& path) {
  if (error.raw_code() != ERROR_ACCESS_DENIED) return error;
  const auto w = wide_path(path);
  if (!w) return error;
  const DWORD attributes = ::GetFileAttributesW(w->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return error;
  }
  return OsError(ErrorKind::InvalidInput, path_to_utf8(path) + " is a folder");
}

std::expected<void, OsError> delete_entry(const std::filesystem::path& path, bool is_dir) {
  auto w = wide_path(path);
  if (!w) return std::unexpected(w.error());
  if (is_dir ? ::RemoveDirectoryW(w->c_str()) : ::DeleteFileW(w->c_str())) return {};
  return last_error();
}

std::expected<void, OsError> remove_tree(const std::filesystem::path& folder);

}  // namespace

// ---- Permissions (the attribute word)

bool Permissions::read_only() const { return (mode & FILE_ATTRIBUTE_READONLY) != 0; }

void Permissions::set_read_only(bool read_only) {
  if (read_only) {
    mode |= FILE_ATTRIBUTE_READONLY;
  } else {
    mode &= ~static_cast<std::uint32_t>(FILE_ATTRIBUTE_READONLY);
  }
}

// ---- File

std::expected<File, OsError> File::open(const std::filesystem::path& path, const OpenOptions& o) {
  auto w = wide_path(path);
  if (!w) return std::unexpected(w.error());
  const bool writes = o.write || o.append;
  if (!o.read && !writes) {
    return std::unexpected(
        OsError(ErrorKind::InvalidInput, "open options ask for neither reading nor writing"));
  }
  if (!writes && (o.truncate || o.create || o.create_new)) {
    return std::unexpected(
        OsError(ErrorKind::InvalidInput, "creating or truncating a file needs write access"));
  }
  if (o.append && o.truncate && !o.create_new) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "open options ask to both append and truncate"));
  }
  DWORD access = 0;
  if (o.read) access |= GENERIC_READ;
  // Appending is writing without the right to write at an offset: with
  // FILE_WRITE_DATA beside it, Windows would write wherever the offset
  // stands (the start of the file), not at the end.
  if (o.append) {
    access |= FILE_GENERIC_WRITE & ~static_cast<DWORD>(FILE_WRITE_DATA);
  } else if (o.write) {
    access |= GENERIC_WRITE;
  }
  DWORD disposition = OPEN_EXISTING;
  if (o.create_new) {
    disposition = CREATE_NEW;
  } else if (o.create && o.truncate) {
    disposition = CREATE_ALWAYS;
  } else if (o.create) {
    disposition = OPEN_ALWAYS;
  } else if (o.truncate) {
    disposition = TRUNCATE_EXISTING;
  }
  HANDLE h =
      ::CreateFileW(w->c_str(), access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(unless_a_folder(OsError::last(), path));
  return File(native_of(h));
}

std::expected<void, OsError> File::close() {
  if (fd_ < 0) return {};
  if (!::CloseHandle(handle_of(std::exchange(fd_, invalid_native_handle)))) return last_error();
  return {};
}

std::expected<std::size_t, OsError> File::read(std::span<std::byte> buffer) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD got = 0;
  if (!::ReadFile(handle_of(fd_), buffer.data(), want, &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return last_error();
  }
  return static_cast<std::size_t>(got);
}

std::expected<void, OsError> File::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(handle_of(fd_), bytes.data(), want, &wrote, nullptr)) return last_error();
    if (wrote == 0) return std::unexpected(OsError(ErrorKind::Other, "failed to write whole buffer"));
    bytes = bytes.subspan(wrote);
  }
  return {};
}

std::expected<std::uint64_t, OsError> File::seek(SeekFrom from, std::int64_t offset) {
  const DWORD method = from == SeekFrom::Start     ? FILE_BEGIN
                       : from == SeekFrom::Current ? FILE_CURRENT
                                                   : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle_of(fd_), distance, &position, method)) return last_error();
  return static_cast<std::uint64_t>(position.QuadPart);
}

std::expected<std::uint64_t, OsError> File::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(fd_), &size)) return last_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<void, OsError> File::set_len(std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "file length out of range"));
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!::SetFileInformationByHandle(handle_of(fd_), FileEndOfFileInfo, &end, sizeof end)) return last_error();
  return {};
}

std::expected<void, OsError> File::sync_all() {
  if (!::FlushFileBuffers(handle_of(fd_))) return last_error();
  return {};
}

std::expected<Metadata, OsError> File::metadata() const { return metadata_of_handle(handle_of(fd_)); }

// ---- TempFile

std::expected<TempFile, OsError> TempFile::create_in(const std::filesystem::path& folder) {
  std::optional<OsError> collision;
  for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
    auto suffix = random_alphanumeric(temp_suffix_chars);
    if (!suffix) return std::unexpected(suffix.error());
    auto path = folder / (".tmp" + *suffix);
    auto w = wide_path(path);
    if (!w) return std::unexpected(w.error());
    HANDLE h = ::CreateFileW(w->c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return TempFile(std::move(path), File(native_of(h)));
    auto error = OsError::last();
    if (error.kind() != ErrorKind::AlreadyExists) return std::unexpected(error);
    collision = std::move(error);
  }
  return std::unexpected(*collision);
}

// ---- Free functions

std::expected<Metadata, OsError> symlink_metadata(const std::filesystem::path& path) {
  auto entry = open_entry(path, FILE_READ_ATTRIBUTES);
  if (!entry) return std::unexpected(entry.error());
  return metadata_of_entry(entry->get(), path);
}

std::expected<Metadata, OsError> metadata(const std::filesystem::path& path) {
  auto entry = open_entry(path, FILE_READ_ATTRIBUTES, Links::Follow);
  if (!entry) return std::unexpected(entry.error());
  return metadata_of_handle(entry->get());
}

std::expected<void, OsError> set_permissions(const std::filesystem::path& path, Permissions permissions) {
  // One handle for the check and the change: a link swapped in meanwhile is
  // opened as itself and refused, never followed.
  auto entry = open_entry(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (!entry) return std::unexpected(entry.error());
  auto m = metadata_of_entry(entry->get(), path);
  if (!m) return std::unexpected(m.error());
  if (m->is_link())
    return std::unexpected(OsError(ErrorKind::Unsupported, "refusing to change a link's attributes"));
  // Only the attributes a caller may set travel; the kind bits stay the system's.
  constexpr DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
  return set_attributes_of(entry->get(), permissions.mode & settable);
}

std::expected<void, OsError> make_executable(const std::filesystem::path& path) {
  auto m = symlink_metadata(path);
  if (!m) return std::unexpected(m.error());
  if (!m->is_file()) return std::unexpected(OsError(ErrorKind::InvalidInput, "not a regular file"));
  return {};
}

namespace {

// MoveFileExW with write-through; a read-only destination is made writable
// once and the move tried again, as a POSIX rename goes over it.
std::expected<void, OsError> move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                       DWORD flags) {
  auto w_from = wide_path(from);
  if (!w_from) return std::unexpected(w_from.error());
  auto w_to = wide_path(to);
  if (!w_to) return std::unexpected(w_to.error());
  flags |= MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(w_from->c_str(), w_to->c_str(), flags)) return {};
  auto error = OsError::last();
  if ((flags & MOVEFILE_REPLACE_EXISTING) && error.raw_code() == ERROR_ACCESS_DENIED &&
      clear_read_only_file(to)) {
    if (::MoveFileExW(w_from->c_str(), w_to->c_str(), flags)) return {};
    error = OsError::last();
  }
  error = diagnose_denied(std::move(error), from);
  if (flags & MOVEFILE_REPLACE_EXISTING) error = diagnose_denied(std::move(error), to);
  // A folder at the target is refused at once; a folder may itself be moved.
  return std::unexpected(unless_a_folder(std::move(error), to));
}

}  // namespace

std::expected<void, OsError> replace_file(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  return move_file(from, to, MOVEFILE_REPLACE_EXISTING);
}

std::expected<void, OsError> move_file_no_replace(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  return move_file(from, to, 0);
}

// Windows writes folder entries through with the move itself
// (MOVEFILE_WRITE_THROUGH) and cannot flush a folder handle: the folder only
// has to be there.
std::expected<void, OsError> sync_folder(const std::filesystem::path& folder) {
  auto entry = open_entry(folder, FILE_READ_ATTRIBUTES);
  if (!entry) return std::unexpected(entry.error());
  return {};
}

std::expected<std::uint64_t, OsError> copy_file(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
  auto source = File::open(from, {.read = true});
  if (!source) return std::unexpected(source.error());
  auto source_meta = source->metadata();
  if (!source_meta) return std::unexpected(source_meta.error());
  if (!source_meta->is_file()) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "the source of a copy is not a regular file"));
  }
  auto target = File::open(to, {.write = true, .create = true});
  if (!target && target.error().raw_code() == ERROR_ACCESS_DENIED && clear_read_only_file(to)) {
    target = File::open(to, {.write = true, .create = true});
  }
  if (!target) return std::unexpected(target.error());
  auto target_meta = target->metadata();
  if (!target_meta) return std::unexpected(target_meta.error());
  if (target_meta->volume_id == source_meta->volume_id &&
      target_meta->file_index == source_meta->file_index) {
    return std::unexpected(
        OsError(ErrorKind::InvalidInput, "the source and destination of a copy are one file"));
  }
  if (auto cut = target->set_len(0); !cut) return std::unexpected(cut.error());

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
  // Like the platform copy, the attributes (read-only) travel along; set
  // last, through the handle that wrote.
  if (auto set = set_attributes_of(handle_of(target->native_handle()), source_meta->mode); !set) {
    return std::unexpected(set.error());
  }
  if (auto closed = target->close(); !closed) return std::unexpected(closed.error());
  return copied;
}

std::expected<void, OsError> hard_link(const std::filesystem::path& existing,
                                       const std::filesystem::path& new_link) {
  auto w_existing = wide_path(existing);
  if (!w_existing) return std::unexpected(w_existing.error());
  auto w_new = wide_path(new_link);
  if (!w_new) return std::unexpected(w_new.error());
  if (!::CreateHardLinkW(w_new->c_str(), w_existing->c_str(), nullptr)) {
    return std::unexpected(unless_a_folder(unless_a_folder(OsError::last(), new_link), existing));
  }
  return {};
}

std::expected<void, OsError> keep_file_copy(const std::filesystem::path& file,
                                            const std::filesystem::path& copy,
                                            const std::filesystem::path& scratch) {
  // A link shares the read-only attribute, which replacing the file over it
  // would have to clear: a read-only file keeps its own copy.
  auto metadata = symlink_metadata(file);
  if (!metadata) return std::unexpected(metadata.error());
  if (metadata->read_only) return copy_file_into_place(file, copy, scratch);
  auto linked = hard_link(file, copy);
  // A program's file takes a link while its image is mapped (the program
  // runs, or ended a moment ago) but refuses the flush below: the retry
  // rule's next attempt finds its own link there and only flushes.
  if (!linked && linked.error().kind() == ErrorKind::AlreadyExists) {
    auto existing = symlink_metadata(copy);
    if (existing && existing->same_file(*metadata)) linked = {};
  }
  // No folder can be flushed here: flushing the file through its new name
  // puts its record, names included, on disk.
  if (linked) {
    auto kept = File::open(copy, {.write = true});
    if (!kept) return std::unexpected(kept.error());
    return kept->sync_all();
  }
  // FAT volumes and many network shares take no links, a file takes at most
  // 1,023, and a denied link may still be read: a copy gets past each.
  switch (linked.error().raw_code().value_or(0)) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_TOO_MANY_LINKS:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_ACCESS_DENIED:
      return copy_file_into_place(file, copy, scratch);
    default:
      return linked;
  }
}

std::expected<void, OsError> create_dir_all(const std::filesystem::path& path) {
  if (path.empty()) return {};
  auto w = wide_path(path);
  if (!w) return std::unexpected(w.error());
  if (::CreateDirectoryW(w->c_str(), nullptr)) return {};
  DWORD saved = ::GetLastError();
  if (saved == ERROR_PATH_NOT_FOUND) {
    auto parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      if (auto made = create_dir_all(parent); !made) return made;
      if (::CreateDirectoryW(w->c_str(), nullptr)) return {};
      saved = ::GetLastError();
    }
  }
  if (saved == ERROR_ALREADY_EXISTS || saved == ERROR_ACCESS_DENIED) {
    // Existing is fine only when it is a folder (a drive root says "denied").
    const DWORD attributes = ::GetFileAttributesW(w->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return std::unexpected(OsError::from_code(static_cast<int>(saved)));
}

std::expected<void, OsError> create_dir(const std::filesystem::path& path) {
  auto w = wide_path(path);
  if (!w) return std::unexpected(w.error());
  if (!::CreateDirectoryW(w->c_str(), nullptr)) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> remove_file(const std::filesystem::path& path) {
  auto w = wide_path(path);
  if (!w) return std::unexpected(w.error());
  if (::DeleteFileW(w->c_str())) return {};
  auto error = OsError::last();
  if (error.raw_code() != ERROR_ACCESS_DENIED) return std::unexpected(error);
  // A link to a folder is removed as a folder entry; a read-only file loses
  // the attribute first, as POSIX deletes it regardless.
  if (auto m = symlink_metadata(path); m && m->is_link() && (m->mode & FILE_ATTRIBUTE_DIRECTORY)) {
    return delete_entry(path, true);
  }
  if (clear_read_only_file(path)) {
    if (::DeleteFileW(w->c_str())) return {};
    error = OsError::last();
  }
  return std::unexpected(unless_a_folder(diagnose_denied(std::move(error), path), path));
}

// A deleted file's name stays while another program holds the file open
// with delete sharing (its deletion is pending until the last handle
// closes): the file first takes a fresh name of its own in its folder, which
// is then deleted.
std::expected<void, OsError> remove_file_freeing_name(const std::filesystem::path& path) {
  auto m = symlink_metadata(path);
  if (!m) return std::unexpected(m.error());
  if (m->is_dir())
    return std::unexpected(OsError(ErrorKind::InvalidInput, path_to_utf8(path) + " is a folder"));
  std::optional<OsError> collision;
  for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
    auto suffix = random_alphanumeric(temp_suffix_chars);
    if (!suffix) return std::unexpected(suffix.error());
    const std::filesystem::path doomed = path.parent_path() / (".tmp" + *suffix);
    auto moved = move_file(path, doomed, 0);
    if (moved) {
      // Success whatever comes of the deletion: a running program's file
      // stays under the fresh name for the next tidy-up.
      (void)remove_file(doomed);
      return {};
    }
    if (moved.error().kind() != ErrorKind::AlreadyExists) return moved;
    collision = std::move(moved.error());
  }
  return std::unexpected(*collision);
}

std::expected<void, OsError> remove_dir(const std::filesystem::path& path) {
  return delete_entry(path, true);
}

namespace {

std::expected<void, OsError> remove_tree(const std::filesystem::path& folder) {
  auto entries = read_dir(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.type == FileType::Directory) {
      if (auto emptied = remove_tree(entry.path); !emptied) return emptied;
      if (auto removed = delete_entry(entry.path, true);
          !removed && removed.error().kind() != ErrorKind::NotFound) {
        return removed;
      }
      continue;
    }
    // Files and links of every kind go as entries; a link is never entered.
    if (auto removed = remove_file(entry.path); !removed && removed.error().kind() != ErrorKind::NotFound) {
      return removed;
    }
  }
  return {};
}

}  // namespace

std::expected<void, OsError> remove_dir_all(const std::filesystem::path& path) {
  auto m = symlink_metadata(path);
  if (!m) return std::unexpected(m.error());
  if (m->is_link()) return remove_file(path);
  if (!m->is_dir()) return std::unexpected(OsError::from_code(ERROR_DIRECTORY));
  if (auto emptied = remove_tree(path); !emptied) return emptied;
  return delete_entry(path, true);
}

std::expected<std::filesystem::path, OsError> canonicalize(const std::filesystem::path& path) {
  auto w = wide_path(path);
  if (!w) return std::unexpected(w.error());
  UniqueHandle entry(
      ::CreateFileW(w->c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry) return last_error();
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(entry.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return last_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n + 1);
  }
  // "\\?\C:\x" -> "C:\x" and "\\?\UNC\server\share" -> "\\server\share".
  std::wstring_view text = buffer;
  if (text.starts_with(L"\\\\?\\UNC\\")) return std::filesystem::path(L"\\\\" + std::wstring(text.substr(8)));
  if (text.starts_with(L"\\\\?\\") && text.size() >= 6 && text[5] == L':') {
    return std::filesystem::path(std::wstring(text.substr(4)));
  }
  return std::filesystem::path(buffer);
}

std::expected<std::vector<DirEntry>, OsError> read_dir(const std::filesystem::path& path) {
  const std::filesystem::path pattern = path / L"*";
  auto w = wide_path(pattern);
  if (!w) return std::unexpected(w.error());
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(w->c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive root has not even "." to list.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return last_error();
  }
  std::unique_ptr<void, BOOL (*)(HANDLE)> guard(find, ::FindClose);
  std::vector<DirEntry> entries;
  for (;;) {
    std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back({from_wide(name), path / std::wstring(name), type_of(data.dwFileAttributes)});
    }
    if (!::FindNextFileW(find, &data)) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) return entries;
      return last_error();
    }
  }
}

}  // namespace tavrin::platform
