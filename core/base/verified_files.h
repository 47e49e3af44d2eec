// The small file operations the installation and patch code trusts nothing
// without: a whole-file read with a byte limit, an all-or-nothing write, a
// size-and-SHA-256 check, a streamed SHA-256 of a file, and a SHA-256 state
// that counts what it was fed. (Bounded zstd decoding is zstd_frame.h.)
//
// Guarantees:
//   - Every file operation follows the file retry rule (core/base/file_retry.h)
//     and reports a failure as PatchError::Filesystem with a fixed operation
//     text and the path.
//   - Limits are enforced while reading: an oversized file costs at most one
//     byte more than the limit, and no file is ever read whole into memory
//     unless the caller asked for its bytes.
//   - write_file_atomic never leaves a partly written target or a temporary
//     file behind.
//   - Digests are 64 lower-case hexadecimal characters; an upper-case
//     expected text never matches.
// Stateless; every call runs on its caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/base/install_errors.h"
#include "platform/clock.h"
#include "platform/file_ops.h"

namespace tavrin::core::patch {

// Callers' limits, in one place.
inline constexpr std::uint64_t decoded_chunk_limit_bytes = 2 * 1024 * 1024;
inline constexpr std::uint64_t stored_chunk_limit_bytes = 2 * 1024 * 1024 + 16 * 1024;
inline constexpr std::uint64_t old_file_limit_bytes = 1024 * 1024 * 1024;  // delta sources

// A SHA-256 state on OpenSSL's EVP interface that also counts the bytes fed.
// Should OpenSSL fail (it can only run out of memory here), the state goes
// bad and finish_hex() returns an empty text, which equals no digest: a
// failure can only ever look like a mismatch.
class CountingSha256 {
 public:
  CountingSha256();
  ~CountingSha256();
  CountingSha256(CountingSha256&&) noexcept;
  CountingSha256& operator=(CountingSha256&&) noexcept;
  CountingSha256(const CountingSha256&) = delete;
  CountingSha256& operator=(const CountingSha256&) = delete;

  void feed(std::span<const std::byte> bytes);
  void feed(std::string_view bytes);
  // Every byte fed so far.
  std::uint64_t total() const { return total_; }
  // False once OpenSSL failed.
  bool ok() const { return context_ != nullptr; }
  // The digest in lower-case hexadecimal; empty when the state went bad.
  // The state cannot be fed afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::uint64_t total_ = 0;
};

// The whole file, at most `limit_bytes` long ("open file", "read file"). A
// longer file is PatchError::InvalidState.
std::expected<std::string, PatchError> read_file_limited(const std::filesystem::path& path,
                                                         std::uint64_t limit_bytes,
                                                         platform::Sleeper& sleeper = platform::real_clock());
// The same into `out`, whose storage is reused.
std::expected<void, PatchError> read_file_limited_into(const std::filesystem::path& path,
                                                       std::uint64_t limit_bytes, std::string& out,
                                                       platform::Sleeper& sleeper = platform::real_clock());

// Replaces the file with exactly `bytes`, or leaves it as it was: a ".tmp"
// file beside it ("create temporary file", with the folder), written ("write
// temporary file"), flushed ("flush temporary file") and moved over the
// target with write-through (read-only targets included). A path without a
// parent folder is PatchError::UnsafePath.
std::expected<void, PatchError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                  platform::Sleeper& sleeper = platform::real_clock());

// True when the path is a regular file of exactly `size_bytes` bytes whose
// SHA-256 is `sha256`; false when it is missing, of another size or another
// digest (a wrong size is seen without reading). A folder or a link is
// PatchError::UnsafePath; other failures "read file attributes", "open file
// for verification", "hash file". A file that changes while it is hashed
// reads as a mismatch.
std::expected<bool, PatchError> verify_file_digest(const std::filesystem::path& path,
                                                   std::uint64_t size_bytes, std::string_view sha256,
                                                   platform::Sleeper& sleeper = platform::real_clock());
// The same for a path whose entry the caller has just read without following
// links (`entry`, NotFound when there is none): its attributes are not read
// again.
std::expected<bool, PatchError> verify_file_digest(
    const std::filesystem::path& path, const std::expected<platform::Metadata, platform::OsError>& entry,
    std::uint64_t size_bytes, std::string_view sha256, platform::Sleeper& sleeper = platform::real_clock());

// The size and SHA-256 of a regular file, streamed through a small buffer.
// A folder or a link is PatchError::UnsafePath; a file over `limit_bytes`
// is PatchError::InvalidState; other failures "read file attributes",
// "open file", "hash file".
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;
};
std::expected<FileDigest, PatchError> hash_file(const std::filesystem::path& path, std::uint64_t limit_bytes,
                                                platform::Sleeper& sleeper = platform::real_clock());

}  // namespace tavrin::core::patch
