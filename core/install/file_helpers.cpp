/*
 * Reads, replaces and hashes whole files, keeping no state between calls. Both readers work in
 * chunks and ask for at most one byte more than they expect, which exposes an overlong file
 * without reading it to its end. The writer fills and syncs a temporary file in the target's own
 * folder before handing it to persist_temp_file, so the order of its steps matters. File-layer
 * errors leave as PatchError values carrying an operation text and a path.
 */
#include "core/install/file_helpers.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "core/file_retry.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;
using platform::OsError;

namespace {

constexpr std::size_t read_chunk_bytes = 64 * 1024;

// Writes the high four bits first, so 0xAF becomes "af". verify_file_digest compares this text
// directly, so the lower-case digits matter.
std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 0x0F]);
  }
  return hex;
}

OsError digest_failure() { return OsError(platform::ErrorKind::Other, "SHA-256 computation failed"); }

}  // namespace

std::expected<std::string, PatchError> read_file_limited(const fs::path& path, std::uint64_t limit_bytes,
                                                         platform::Sleeper& sleeper) {
  auto file = attach_fs_context(retry_open_read(path, sleeper), "open file", path);
  if (!file) return std::unexpected(std::move(file.error()));
  std::string bytes;
  std::array<std::byte, read_chunk_bytes> chunk{};
  // With a limit of 10, a 10-byte file can answer the first request, for 11 bytes, with 10 and the
  // next, for 1, with none, and is returned. An 11-byte file ends up past the limit and is
  // refused.
  for (;;) {
    // One byte past the limit is enough to know the file is too long.
    const std::uint64_t wanted = std::min<std::uint64_t>(chunk.size(), limit_bytes + 1 - bytes.size());
    auto n = attach_fs_context(file->read(std::span(chunk.data(), wanted)), "read file", path);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk.data()), *n);
    if (bytes.size() > limit_bytes) return std::unexpected(PatchError(PatchError::InvalidState{}));
  }
  return bytes;
}

std::expected<void, PatchError> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                  platform::Sleeper& sleeper) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return std::unexpected(PatchError(PatchError::UnsafePath{}));
  // Sharing the target's folder keeps the final move within one file system, where a rename can
  // replace the target in one step.
  auto temp = attach_fs_context(retry_file_op([&] { return platform::TempFile::create_in(folder); }, sleeper),
                                "create temporary file", folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  // On any failure below the TempFile deletes itself; the target is untouched.
  if (auto written = attach_fs_context(temp->file().write_all(bytes), "write temporary file", path);
      !written) {
    return written;
  }
  // The sync must come before the move; otherwise a crash could leave the target's name on
  // contents that never reached the disk.
  if (auto synced = attach_fs_context(retry_sync_all(temp->file(), sleeper), "flush temporary file", path);
      !synced) {
    return synced;
  }
  return persist_temp_file(std::move(*temp), path, sleeper);
}

std::expected<bool, PatchError> verify_file_digest(const fs::path& path, std::uint64_t size_bytes,
                                                   std::string_view sha256, platform::Sleeper& sleeper) {
  auto metadata = retry_metadata(path, sleeper);
  if (!metadata) {
    // A missing file is an ordinary "no match"; other metadata errors say nothing about the
    // contents and are passed on.
    if (metadata.error().kind() == platform::ErrorKind::NotFound) return false;
    return std::unexpected(
        PatchError(PatchError::Filesystem{"read file attributes", path, metadata.error()}));
  }
  if (metadata->is_dir() || metadata->is_link()) return std::unexpected(PatchError(PatchError::UnsafePath{}));
  // A different length already rules out a match, so nothing is opened or hashed.
  if (metadata->size != size_bytes) return false;

  auto file = attach_fs_context(retry_open_read(path, sleeper), "open file for verification", path);
  if (!file) return std::unexpected(std::move(file.error()));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(PatchError(PatchError::Filesystem{"hash file", path, digest_failure()}));
  }
  std::array<std::byte, read_chunk_bytes> chunk{};
  std::uint64_t hashed = 0;
  // At most size + 1 bytes: a file that grew meanwhile shows as a mismatch.
  while (hashed <= size_bytes) {
    const std::uint64_t wanted = std::min<std::uint64_t>(chunk.size(), size_bytes + 1 - hashed);
    auto n = attach_fs_context(file->read(std::span(chunk.data(), wanted)), "hash file", path);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    if (EVP_DigestUpdate(context.get(), chunk.data(), *n) != 1) {
      return std::unexpected(PatchError(PatchError::Filesystem{"hash file", path, digest_failure()}));
    }
    hashed += *n;
  }
  // With an expected size of 5, a file cut to 3 bytes meanwhile ends with 3 hashed, and one grown
  // to 9 stops at 6 or more; both differ.
  if (hashed != size_bytes) return false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &digest_length) != 1) {
    return std::unexpected(PatchError(PatchError::Filesystem{"hash file", path, digest_failure()}));
  }
  // Only the first digest_length bytes of the buffer are filled: 32 for SHA-256, giving 64
  // characters.
  return to_hex(std::span(digest.data(), digest_length)) == sha256;
}

}  // namespace tavrin::core::install
