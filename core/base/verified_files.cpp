/*
 * Reads, writes and checks files whose size or digest must be exactly known. Reading and hashing
 * stop one byte past the size they accept, which is enough to tell a file that is too long without
 * reading the rest. Digests go through CountingSha256, which takes bytes in pieces, counts them
 * and gives up its hexadecimal digest once, at the end. Writing fills and flushes a temporary file
 * before it replaces the target. Failures come back as PatchError, and the caller's sleeper is
 * handed to the retry helpers.
 */
#include "core/base/verified_files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "core/base/file_retry.h"
#include "platform/checkpoint.h"
#include "platform/hex.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using platform::OsError;

namespace {

constexpr std::size_t read_buffer_bytes = 64 * 1024;

OsError digest_failure() { return OsError(platform::ErrorKind::Other, "SHA-256 computation failed"); }

// Feeds at most `max_bytes` of the open file into `hash`; returns the count.
std::expected<std::uint64_t, PatchError> hash_open_file(platform::File& file, std::uint64_t max_bytes,
                                                        CountingSha256& hash, const fs::path& path) {
  // Not cleared: only what a read filled is ever looked at.
  std::array<std::byte, read_buffer_bytes> buffer;
  std::uint64_t hashed = 0;
  while (hashed < max_bytes) {
    // The last read is cut to what the bound leaves: with max_bytes 65537, the second read asks
    // for one byte.
    const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), max_bytes - hashed);
    auto n = attach_fs_context(file.read(std::span(buffer.data(), wanted)), "hash file", path);
    if (!n) return std::unexpected(std::move(n.error()));
    // A read of nothing is the end of the file, so the count returned may be below max_bytes.
    if (*n == 0) break;
    hash.feed(std::span(buffer.data(), *n));
    hashed += *n;
  }
  // feed reports no failure of its own, so the hash is asked once after the loop; without this a
  // broken digest would pass for a mismatch.
  if (!hash.ok())
    return std::unexpected(PatchError(PatchError::Filesystem{"hash file", path, digest_failure()}));
  return hashed;
}

}  // namespace

// ---- CountingSha256

struct CountingSha256::Context {
  // May be null when allocation failed; EVP_MD_CTX_free accepts that.
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

// A constructor has no result to return, so a failed setup leaves context_ null, and finish_hex
// then gives an empty text.
CountingSha256::CountingSha256() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
    context_.reset();
  }
}

// Defaulted here, where Context is a complete type, as unique_ptr needs in order to delete it.
CountingSha256::~CountingSha256() = default;
CountingSha256::CountingSha256(CountingSha256&&) noexcept = default;
CountingSha256& CountingSha256::operator=(CountingSha256&&) noexcept = default;

void CountingSha256::feed(std::span<const std::byte> bytes) {
  // Counted before the digest is touched, so the total keeps growing even after the digest has
  // failed.
  total_ += bytes.size();
  if (context_ && EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) context_.reset();
}

void CountingSha256::feed(std::string_view bytes) {
  feed(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// Works once: the context is released whether or not finalising succeeds, and a second call
// returns an empty text.
std::string CountingSha256::finish_hex() {
  if (!context_) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const bool done = EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) == 1 && length == 32;
  context_.reset();
  if (!done) return {};
  return platform::to_hex_lower(std::span(digest.data(), length));
}

// ---- Files

std::expected<std::string, PatchError> read_file_limited(const fs::path& path, std::uint64_t limit_bytes,
                                                         platform::Sleeper& sleeper) {
  std::string bytes;
  if (auto read = read_file_limited_into(path, limit_bytes, bytes, sleeper); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return bytes;
}

// Reuses the capacity the caller's string already has. If a read fails or the limit is passed, the
// string is left with partial contents, to be used only on success.
std::expected<void, PatchError> read_file_limited_into(const fs::path& path, std::uint64_t limit_bytes,
                                                       std::string& bytes, platform::Sleeper& sleeper) {
  auto file = attach_fs_context(retry_open_read(path, sleeper), "open file", path);
  if (!file) return std::unexpected(std::move(file.error()));
  // Read straight into the result, sized from the file's length when known
  // and never more than one byte past the limit: that byte is enough to
  // know the file is too long.
  const std::uint64_t most = limit_bytes + 1;
  // Only a hint: the length may be unavailable or change while reading, so the loop still runs
  // until a read returns nothing.
  const std::uint64_t hint = file->size().value_or(0);
  std::size_t used = 0;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, bytes.capacity())));
  for (;;) {
    // The buffer is full. With a hint of 100 it first grows to 101, and the spare byte lets the
    // closing empty read happen without growing again. A file longer than its hint then gets at
    // least 64 KiB, later double. As used never exceeds the limit here, the new size always leaves
    // room; a read into no room would look like the end of the file.
    if (used == bytes.size()) {
      const std::uint64_t wanted =
          used < hint + 1 ? hint + 1 : std::max<std::uint64_t>(2 * used, read_buffer_bytes);
      bytes.resize(static_cast<std::size_t>(std::min(most, wanted)));
    }
    auto n = attach_fs_context(
        file->read(std::as_writable_bytes(std::span(bytes.data() + used, bytes.size() - used))), "read file",
        path);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    used += *n;
    // A file of exactly limit_bytes passes; the one extra byte is what trips this.
    if (used > limit_bytes) return std::unexpected(PatchError(PatchError::InvalidState{}));
  }
  bytes.resize(used);
  return {};
}

std::expected<void, PatchError> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                  platform::Sleeper& sleeper) {
  const fs::path folder = path.parent_path();
  // A bare file name has no parent folder in which to create the temporary file.
  if (folder.empty()) return std::unexpected(PatchError(PatchError::UnsafePath{}));
  auto temp = attach_fs_context(retry_file_op([&] { return platform::TempFile::create_in(folder); }, sleeper),
                                "create temporary file", folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  // On any failure below the TempFile deletes itself; the target is untouched.
  if (auto written = attach_fs_context(temp->file().write_all(bytes), "write temporary file", path);
      !written) {
    return written;
  }
  // Flushed before it takes the target's name, so that a crash cannot leave that name on contents
  // that never reached the disk.
  if (auto synced = attach_fs_context(retry_sync_all(temp->file(), sleeper), "flush temporary file", path);
      !synced) {
    return synced;
  }
  // Where the crash tests stop a write: the temporary file whole on disk, the
  // target as it was ("write.root-seen.json", "write.<table sha256>").
  platform::checkpoint("write." + path.filename().string());
  return persist_temp_file(std::move(*temp), path, sleeper);
}

std::expected<bool, PatchError> verify_file_digest(const fs::path& path, std::uint64_t size_bytes,
                                                   std::string_view sha256, platform::Sleeper& sleeper) {
  return verify_file_digest(path, retry_metadata(path, sleeper), size_bytes, sha256, sleeper);
}

// False means the file is missing or differs in size or digest; an error means that the question
// could not be settled. Takes metadata the caller already has, which saves a second lookup.
std::expected<bool, PatchError> verify_file_digest(const fs::path& path,
                                                   const std::expected<platform::Metadata, OsError>& metadata,
                                                   std::uint64_t size_bytes, std::string_view sha256,
                                                   platform::Sleeper& sleeper) {
  if (!metadata) {
    if (metadata.error().kind() == platform::ErrorKind::NotFound) return false;
    return std::unexpected(
        PatchError(PatchError::Filesystem{"read file attributes", path, metadata.error()}));
  }
  // A link is refused even if the file behind it would match.
  if (metadata->is_dir() || metadata->is_link()) return std::unexpected(PatchError(PatchError::UnsafePath{}));
  // A wrong size settles the matter without reading the file.
  if (metadata->size != size_bytes) return false;

  auto file = attach_fs_context(retry_open_read(path, sleeper), "open file for verification", path);
  if (!file) return std::unexpected(std::move(file.error()));
  CountingSha256 hash;
  // At most size + 1 bytes: a file that grew meanwhile shows as a mismatch.
  auto hashed = hash_open_file(*file, size_bytes + 1, hash, path);
  if (!hashed) return std::unexpected(std::move(hashed.error()));
  if (*hashed != size_bytes) return false;
  // Compared as text, so the expected digest must be in lower case.
  return hash.finish_hex() == sha256;
}

// Unlike verify_file_digest, there is nothing to compare with, so a missing file is an error here.
std::expected<FileDigest, PatchError> hash_file(const fs::path& path, std::uint64_t limit_bytes,
                                                platform::Sleeper& sleeper) {
  auto metadata = retry_metadata(path, sleeper);
  if (!metadata) {
    return std::unexpected(
        PatchError(PatchError::Filesystem{"read file attributes", path, metadata.error()}));
  }
  if (metadata->is_dir() || metadata->is_link()) return std::unexpected(PatchError(PatchError::UnsafePath{}));
  auto file = attach_fs_context(retry_open_read(path, sleeper), "open file", path);
  if (!file) return std::unexpected(std::move(file.error()));
  CountingSha256 hash;
  auto hashed = hash_open_file(*file, limit_bytes + 1, hash, path);
  if (!hashed) return std::unexpected(std::move(hashed.error()));
  // With a limit of 10, a file of 25 bytes is read up to 11 and rejected; one of 10 bytes is
  // accepted.
  if (*hashed > limit_bytes) return std::unexpected(PatchError(PatchError::InvalidState{}));
  return FileDigest{*hashed, hash.finish_hex()};
}

}  // namespace tavrin::core::patch
