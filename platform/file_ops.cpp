// What the twins share: ownership of an open file and of a temporary file,
// reading a whole buffer and the atomic whole-file write.
#include "platform/file_ops.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin::platform {

namespace {

// Kept small because copy_to_new_file() puts the buffer on the stack.
constexpr std::size_t new_file_copy_buffer_bytes = 8192;

}  // namespace

// A destructor cannot report a failed close; callers that must know of a lost write call close()
// themselves first.
File::~File() { (void)close(); }

// The source is left without a handle, so exactly one object closes the file.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, invalid_native_handle)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, moving a file onto itself would close it and leave the object empty.
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, invalid_native_handle);
  }
  return *this;
}

std::expected<void, OsError> File::read_exact(std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    // A read may deliver less than asked: of 10 bytes wanted, 6 may come first, and the next round
    // asks for the remaining 4. An empty buffer succeeds without reading.
    auto n = read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(OsError(ErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    buffer = buffer.subspan(*n);
  }
  return {};
}

TempFile::~TempFile() { remove(); }

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The temporary file owned so far is deleted before the other one is taken over, else it would
    // stay behind without an owner.
    remove();
    path_ = std::exchange(other.path_, {});
    file_ = std::move(other.file_);
  }
  return *this;
}

void TempFile::remove() {
  (void)file_.close();
  // An empty path marks an object that was moved from or already removed, so calling this twice
  // deletes nothing more. The move operations empty the source's path explicitly because a plain
  // move need not leave it empty.
  if (!path_.empty()) (void)remove_file(path_);
  path_.clear();
}

std::expected<void, OsError> File::write_all(std::string_view bytes) {
  return write_all(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool is_temporary_file_name(std::string_view name) {
  constexpr std::string_view prefix = ".tmp";
  // The length is tested first, so substr() below cannot run past the end. ".tmpa1B2c3" passes
  // with 4 + 6 characters; ".tmp12345" is too short and ".tmpab-12c" has a character outside the
  // ranges.
  return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
         std::ranges::all_of(name.substr(prefix.size()), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

std::expected<void, OsError> write_file_atomic(const std::filesystem::path& target,
                                               std::span<const std::byte> bytes) {
  auto folder = target.parent_path();
  // The temporary file shares the target's folder because a rename cannot cross volumes. A bare
  // name such as "a.txt" has an empty parent, which stands for the current folder.
  auto temp = TempFile::create_in(folder.empty() ? std::filesystem::path(".") : folder);
  if (!temp) return std::unexpected(temp.error());
  // Any early return drops `temp`, which deletes it: the target is untouched.
  if (auto written = temp->file().write_all(bytes); !written) return written;
  if (auto synced = temp->file().sync_all(); !synced) return synced;
  // Closed before the move, so a write error reported only at closing still stops the replacement.
  if (auto closed = temp->close(); !closed) return closed;
  return replace_file(temp->path(), target);
}

std::expected<void, OsError> copy_to_new_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  auto source = File::open(from, {.read = true});
  if (!source) return std::unexpected(std::move(source.error()));
  // Taken from the open file and not from the path, so the bits belong to the file whose contents
  // are read even if the name changes hands.
  auto source_meta = source->metadata();
  if (!source_meta) return std::unexpected(std::move(source_meta.error()));
  auto target = File::open(to, {.write = true, .create_new = true});
  if (!target) return std::unexpected(std::move(target.error()));
  std::array<std::byte, new_file_copy_buffer_bytes> buffer;
  for (;;) {
    auto n = source->read(buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    if (auto written = target->write_all(std::span(buffer).first(*n)); !written) return written;
  }
  // The bits come after the writing, since they may make the file read-only, and before the flush,
  // so that it covers them too.
  if (auto set = set_permissions(to, {source_meta->mode}); !set) return set;
  if (auto synced = target->sync_all(); !synced) return synced;
  if (auto closed = target->close(); !closed) return closed;
  return source->close();
}

std::expected<void, OsError> copy_file_into_place(const std::filesystem::path& from,
                                                  const std::filesystem::path& to,
                                                  const std::filesystem::path& scratch) {
  // A leftover of an earlier attempt would make copy_to_new_file() fail with AlreadyExists.
  // Finding nothing to remove is the normal case.
  if (auto removed = remove_file(scratch); !removed && removed.error().kind() != ErrorKind::NotFound) {
    return removed;
  }
  if (auto copied = copy_to_new_file(from, scratch); !copied) return copied;
  return move_file_no_replace(scratch, to);
}

std::expected<void, OsError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return write_file_atomic(target, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

}  // namespace tavrin::platform
