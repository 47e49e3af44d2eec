// The files of a build in staging/<root sha256>/files/: taking them over from
// an installed copy, making private copies of staged files before they are
// written into, reading and writing the decoded chunks of a group, hashing
// each file while it is written, and removing what the release does not list.
//
// Guarantees:
//   - A file taken over from elsewhere is either proven by its SHA-256 or,
//     for the installed release, trusted only when nothing about it changed
//     since that release was stored (size and last-write time).
//   - The installed release's files are never written: a staged file that
//     may be a hard link to one is replaced by a private copy before any
//     chunk is written into it.
//   - Chunk bytes are written only after their decoded size and SHA-256
//     match, and a file's stream hash stays valid whatever order its chunks
//     arrive in (out-of-order pieces wait in memory up to a limit; beyond it
//     the file is left for the final verification, which reads it).
//   - Links found in the staged files are removed, never followed.
// Every operation runs on the building thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/base/install_errors.h"
#include "core/base/verified_files.h"
#include "core/install/install_paths.h"
#include "core/install/release_index.h"
#include "core/patch/release_plan.h"
#include "platform/clock.h"

namespace tavrin::core::patch {

// Out-of-order pieces held in memory for all stream hashes together.
inline constexpr std::uint64_t stream_pending_limit_bytes = 64 * 1024 * 1024;

// True when the staged copy of `file` under `staged_files` now matches: it
// already did, or it was linked or copied from `reuse` (which may be null:
// then only the staged copy is checked). False when it could not be produced.
std::expected<bool, PatchError> copy_reused_file(const std::filesystem::path& staged_files,
                                                 const ReuseSource* reuse, const install::ReleaseFile& file,
                                                 install::KnownFolders& known,
                                                 platform::Sleeper& sleeper = platform::real_clock());

// Replaces every staged file of the group that `done` does not flag (by the
// file's place in the table) by a private copy of at most its release size,
// so that writing into it can never reach another file it was linked to.
std::expected<void, PatchError> detach_staged_files(const std::filesystem::path& staged_files,
                                                    const install::VerifiedGroup& group,
                                                    std::span<const char> done, install::KnownFolders& known,
                                                    platform::Sleeper& sleeper = platform::real_clock());

// Deletes every file below `folder` whose relative path (below `prefix`)
// `allowed` lacks, and every link (the link, not its target). Folders stay.
std::expected<void, PatchError> walk_staged_directory(const std::filesystem::path& folder,
                                                      const std::string& prefix, const PathSet& allowed,
                                                      platform::Sleeper& sleeper = platform::real_clock());
std::expected<void, PatchError> remove_unlisted_staged_files(
    const std::filesystem::path& staged_files, const ReleasePlan& plan,
    platform::Sleeper& sleeper = platform::real_clock());

// Writes `bytes` into the staged file at `path` from `offset`, creating the
// file when missing ("open or create for writing", "seek staged file",
// "write staged file").
std::expected<void, PatchError> write_staged_piece(const std::filesystem::path& path, std::uint64_t offset,
                                                   std::string_view bytes,
                                                   platform::Sleeper& sleeper = platform::real_clock());

// PatchError::Integrity unless the bytes are the chunk's decoded content.
std::expected<void, PatchError> check_chunk_digest(std::string_view bytes, const install::ChunkRef& chunk);

// A downloaded chunk object decoded into `decoded`: read within
// stored_chunk_limit_bytes into `stored`, decoded within
// decoded_chunk_limit_bytes (a frame that does not decode is
// PatchError::Integrity); with `expected` given, the decoded bytes must also
// be that content (check_chunk_digest). Both buffers' storage is reused.
std::expected<void, PatchError> decode_chunk_object(const std::filesystem::path& path,
                                                    const install::ChunkRef* expected, std::string& stored,
                                                    std::string& decoded,
                                                    platform::Sleeper& sleeper = platform::real_clock());

// The same for a chunk object already in memory (more than
// stored_chunk_limit_bytes is PatchError::InvalidState, as a longer file is).
std::expected<void, PatchError> decode_chunk_bytes(std::string_view stored, const install::ChunkRef* expected,
                                                   std::string& decoded);

// The chunk's decoded bytes read back from the group's files under `folder`
// (a short or missing file fails), checked.
std::expected<std::string, PatchError> read_chunk_from_files(
    const std::filesystem::path& folder, const install::RawGroup& group, const install::ChunkRef& chunk,
    install::KnownFolders& known, platform::Sleeper& sleeper = platform::real_clock());

// The SHA-256 of each staged file, fed with the pieces written into it.
class StreamHashes {
 public:
  explicit StreamHashes(std::uint64_t pending_limit_bytes = stream_pending_limit_bytes)
      : pending_limit_(pending_limit_bytes) {}

  // The bytes at `offset` of the file at `path`. A piece that must wait for
  // the bytes before it holds on to `owner` (the buffer the bytes lie in)
  // instead of copying them, when it covers at least half of that buffer;
  // smaller pieces, or pieces without an owner, are copied.
  void feed(const std::string& path, std::uint64_t offset, std::string_view bytes,
            const std::shared_ptr<const std::string>& owner = nullptr);
  // The digest of the file's first `size` bytes when every one of them was
  // fed and the file was not given up; the empty file's digest for a file
  // of size 0 never fed. Forgets the file.
  std::optional<std::string> finish(const std::string& path, std::uint64_t size);
  // Bytes waiting in out-of-order pieces, all files together.
  std::uint64_t pending_bytes() const { return pending_total_; }

 private:
  struct Piece {
    std::shared_ptr<const std::string> owner;
    std::string_view bytes;  // inside *owner
  };
  struct Stream {
    CountingSha256 hash;
    std::map<std::uint64_t, Piece> pieces;  // by file offset
    bool given_up = false;
  };
  void drop_pieces(Stream& stream);

  std::uint64_t pending_limit_;
  std::uint64_t pending_total_ = 0;
  std::map<std::string, Stream, std::less<>> streams_;
};

}  // namespace tavrin::core::patch
