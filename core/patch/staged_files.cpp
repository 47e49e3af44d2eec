/*
 * Builds the files of a new release in a staging folder, reusing installed files and stored chunks
 * where their digests allow. copy_reused_file puts a whole unchanged file in place, by hard link
 * where possible. Such a link shares its content with the installed file, so detach_staged_files
 * must give the unfinished files their own copies before write_staged_piece writes into them.
 * Chunks come from compressed objects or from ranges of existing files and are checked by size and
 * digest. StreamHashes hashes files while their pieces arrive in any order, to spare a second read
 * at the end.
 */
#include "core/patch/staged_files.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/base/file_retry.h"
#include "core/base/sha256.h"
#include "core/base/zstd_frame.h"
#include "core/install/install_paths.h"
#include "core/install/release_paths.h"
#include "platform/file_ops.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using install::ReleaseFile;

namespace {

// One buffer of this size serves all files that one call detaches.
constexpr std::size_t detach_buffer_bytes = 1024 * 1024;

std::unexpected<PatchError> fail(PatchError::Variant variant) {
  return std::unexpected(PatchError(std::move(variant)));
}

PatchError file_error(FsOperation operation, const fs::path& path, platform::OsError error) {
  return PatchError(PatchError::Filesystem{operation.text(), path, std::move(error)});
}

// What the trust rule says of the reuse source's copy of `file`.
enum class Trust { Unknown, Matches, Differs };

// The installed release recorded every file's size and digest when it was
// stored; a file whose size and last-write time have not moved since is
// still that file.
Trust trust_of(const ReuseSource& reuse, const std::expected<platform::Metadata, platform::OsError>& metadata,
               const ReleaseFile& file) {
  // Without a time to trust or a list of recorded files, nothing can be said without reading, and
  // the caller has to hash.
  if (!reuse.trusted_until || reuse.by_path.empty()) return Trust::Unknown;
  const ReleaseFile* known = reuse.by_path.find(file.path);
  if (known == nullptr) return Trust::Unknown;
  // The size is compared with the installed record, not with the wanted file: this step asks
  // whether the copy on disk is still the recorded one. A missing entry, a directory or a write
  // later than trusted_until gives Unknown, not Differs, because the content may still match.
  if (!metadata || !metadata->is_file() || metadata->size != known->size ||
      metadata->last_write > *reuse.trusted_until) {
    return Trust::Unknown;
  }
  // The copy now stands for its recorded digest, so the wanted file can be compared with the
  // record alone. Differs is as useful as Matches: it saves hashing a source that cannot fit.
  return known->size == file.size && known->sha256 == file.sha256 ? Trust::Matches : Trust::Differs;
}

// A copy that is flushed before it counts: a link shares the source's blocks,
// a copy has its own.
std::expected<void, PatchError> copy_and_flush(const fs::path& source, const fs::path& staged,
                                               platform::Sleeper& sleeper) {
  if (auto copied = attach_fs_context(retry_copy_file(source, staged, sleeper), "copy reused file", staged);
      !copied) {
    return std::unexpected(std::move(copied.error()));
  }
  // A copy can take over the source's read-only attribute, and then the open for writing below
  // would fail.
  if (auto cleared = clear_read_only(staged, sleeper); !cleared) return cleared;
  // The flush needs a handle with write access on Windows, so the finished copy is opened again
  // for writing although nothing more is written.
  auto file = open_for_writing(staged, sleeper);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto synced = attach_fs_context(retry_sync_all(*file, sleeper), "flush reused file", staged); !synced) {
    return synced;
  }
  return attach_fs_context(file->close(), "flush reused file", staged);
}

}  // namespace

// True means the staged path holds the wanted content, false that it must be built another way,
// and an error that a file operation failed. The cheap checks come first: shared file, then the
// staged file's digest, then the source.
std::expected<bool, PatchError> copy_reused_file(const fs::path& staged_files, const ReuseSource* reuse,
                                                 const ReleaseFile& file, install::KnownFolders& known,
                                                 platform::Sleeper& sleeper) {
  // Each entry is looked at once, by the join; the checks below take what it saw.
  auto staged = install::inspect_install_path(staged_files, file.path, known, sleeper);
  if (!staged) return std::unexpected(std::move(staged.error()));
  std::optional<install::InspectedPath> source;
  Trust trust = Trust::Unknown;
  if (reuse != nullptr) {
    auto joined = install::inspect_install_path(reuse->files, file.path, known, sleeper);
    if (!joined) return std::unexpected(std::move(joined.error()));
    source = std::move(*joined);
    trust = trust_of(*reuse, source->entry, file);
    if (trust == Trust::Matches && staged->entry) {
      // Already linked by an earlier run: nothing to read at all.
      auto same = install::paths_share_file(staged->path, source->path);
      // A failed comparison is not an error here; the digest check below then decides.
      if (same && *same) return true;
    }
  }

  // Catches a file finished by an earlier run, whether it was copied or written from chunks. This
  // is tried even when there is no reuse source.
  auto staged_matches = verify_file_digest(staged->path, staged->entry, file.size, file.sha256, sleeper);
  if (!staged_matches) return std::unexpected(std::move(staged_matches.error()));
  if (*staged_matches) return true;
  // Returning here leaves an outdated staged file in place; it is removed further down, once a
  // usable source is certain.
  if (!source || trust == Trust::Differs) return false;
  if (trust == Trust::Unknown) {
    auto source_matches = verify_file_digest(source->path, source->entry, file.size, file.sha256, sleeper);
    if (!source_matches) return std::unexpected(std::move(source_matches.error()));
    if (!*source_matches) return false;
  }

  // Nothing to make room for when the join found no entry.
  if (staged->entry) {
    // A hard link cannot be made over an existing name, so the old entry has to go first.
    if (auto removed = install::remove_file_if_present(staged->path, sleeper); !removed) {
      return std::unexpected(std::move(removed.error()));
    }
  }
  // A failed link is not reported, since links can be impossible between volumes or on some file
  // systems; the copy takes over. A link needs no new check because it is the very file that was
  // just trusted or hashed.
  if (retry_hard_link(source->path, staged->path, sleeper)) return true;
  if (auto copied = copy_and_flush(source->path, staged->path, sleeper); !copied) {
    return std::unexpected(std::move(copied.error()));
  }
  // A source trusted by size and time was not hashed, and neither is its copy. A source that had
  // to be hashed is read a second time by the copy, so the result is hashed again before it
  // counts.
  if (trust == Trust::Matches) return true;
  return verify_file_digest(staged->path, file.size, file.sha256, sleeper);
}

std::expected<void, PatchError> detach_staged_files(const fs::path& staged_files,
                                                    const install::VerifiedGroup& group,
                                                    std::span<const char> done, install::KnownFolders& known,
                                                    platform::Sleeper& sleeper) {
  std::vector<std::byte> buffer;
  for (std::size_t f = 0; f < group.files.size(); ++f) {
    // A list shorter than the group is allowed: files past its end count as not done and are
    // detached.
    if (f < done.size() && done[f]) continue;
    const ReleaseFile& file = group.files[f];
    auto staged = install::join_install_path(staged_files, file.path, known, sleeper);
    if (!staged) return std::unexpected(std::move(staged.error()));
    auto metadata = retry_metadata(*staged, sleeper);
    if (!metadata) {
      // A file that is not staged yet has no link to break.
      if (metadata.error().kind() == platform::ErrorKind::NotFound) continue;
      return std::unexpected(file_error("inspect staged file", *staged, std::move(metadata.error())));
    }
    // The temporary file is created in the same folder, so that it can take the final name by a
    // rename within one volume.
    const fs::path parent = staged->parent_path();
    auto temp =
        attach_fs_context(retry_file_op([&] { return platform::TempFile::create_in(parent); }, sleeper),
                          "create staged file", parent);
    if (!temp) return std::unexpected(std::move(temp.error()));
    auto input = attach_fs_context(retry_open_read(*staged, sleeper), "open staged file", *staged);
    if (!input) return std::unexpected(std::move(input.error()));
    if (buffer.empty()) buffer.resize(detach_buffer_bytes);
    // Copies at most the listed size. With 10 bytes listed, a staged file of 12 is cut to 10, and
    // one of 4 stays at 4 because the read then returns zero.
    std::uint64_t left = file.size;
    while (left > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      auto n = input->read(std::span(buffer.data(), want));
      if (!n) return std::unexpected(file_error("detach staged file", *staged, std::move(n.error())));
      if (*n == 0) break;
      if (auto w = temp->file().write_all(std::span(buffer.data(), *n)); !w) {
        return std::unexpected(file_error("detach staged file", *staged, std::move(w.error())));
      }
      left -= *n;
    }
    (void)input->close();
    // The input is closed first, since an open handle can keep Windows from replacing the file.
    // The name then belongs to the new file, while the installed file that was linked under it
    // keeps its own content.
    if (auto persisted = persist_temp_file(std::move(*temp), *staged, sleeper); !persisted) return persisted;
  }
  return {};
}

std::expected<void, PatchError> walk_staged_directory(const fs::path& folder, const std::string& prefix,
                                                      const PathSet& allowed, platform::Sleeper& sleeper) {
  auto entries = attach_fs_context(retry_file_op([&] { return platform::read_dir(folder); }, sleeper),
                                   "list staged directory", folder);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const platform::DirEntry& entry : *entries) {
    // Joined with a forward slash on every platform, because the result is looked up among the
    // release's paths.
    const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    // The listing read each entry's own type, links not followed.
    if (entry.type == platform::FileType::Directory) {
      // Directories are searched but not removed, so one that ends up empty stays.
      if (auto walked = walk_staged_directory(entry.path, relative, allowed, sleeper); !walked) return walked;
      continue;
    }
    // The name alone is not enough: a link under a listed name is not a plain file and is removed.
    if (entry.type == platform::FileType::File && allowed.contains(relative)) continue;
    // A link goes itself; what it points at is never touched.
    auto removed = retry_remove_file(entry.path, sleeper);
    // An entry that has vanished since the listing is already in the wanted state.
    if (!removed && removed.error().kind() != platform::ErrorKind::NotFound) {
      return std::unexpected(file_error("remove file", entry.path, std::move(removed.error())));
    }
  }
  return {};
}

std::expected<void, PatchError> remove_unlisted_staged_files(const fs::path& staged_files,
                                                             const ReleasePlan& plan,
                                                             platform::Sleeper& sleeper) {
  // The empty prefix keeps top-level names free of a leading slash, which would match no listed
  // path.
  return walk_staged_directory(staged_files, "", release_paths(plan.groups), sleeper);
}

// Writes in place, so the file must not be a link to an installed one: the bytes would appear
// there too. Nothing is hashed or flushed here.
std::expected<void, PatchError> write_staged_piece(const fs::path& path, std::uint64_t offset,
                                                   std::string_view bytes, platform::Sleeper& sleeper) {
  auto out = attach_fs_context(retry_open_create_write(path, sleeper), "open or create for writing", path);
  if (!out) return std::unexpected(std::move(out.error()));
  if (auto sought = attach_fs_context(out->seek(platform::SeekFrom::Start, static_cast<std::int64_t>(offset)),
                                      "seek staged file", path);
      !sought) {
    return std::unexpected(std::move(sought.error()));
  }
  if (auto written = attach_fs_context(out->write_all(bytes), "write staged file", path); !written) {
    return written;
  }
  // Closing can report a write that failed late, so its error counts as a failed write.
  return attach_fs_context(out->close(), "write staged file", path);
}

std::expected<void, PatchError> check_chunk_digest(std::string_view bytes, const install::ChunkRef& chunk) {
  // The size is compared first, so bytes of the wrong length are refused without being hashed.
  if (bytes.size() != chunk.decoded_size || core::sha256_hex(bytes) != chunk.decoded_sha256) {
    return fail(PatchError::Integrity{});
  }
  return {};
}

std::expected<void, PatchError> decode_chunk_bytes(std::string_view stored, const install::ChunkRef* expected,
                                                   std::string& decoded) {
  // Too many stored bytes are reported as a wrong state and not as damaged data, since the caller
  // was to keep to the limit. decode_chunk_object does so by reading under the same limit.
  if (stored.size() > stored_chunk_limit_bytes) return fail(PatchError::InvalidState{});
  // The limit applies to the output, because a small frame can expand to a very large one.
  if (!decode_zstd_limited_into(stored, decoded_chunk_limit_bytes, decoded))
    return fail(PatchError::Integrity{});
  // Without an expected chunk, success says only that the frame decoded within the limit;
  // comparing the content is then up to the caller.
  if (expected != nullptr) return check_chunk_digest(decoded, *expected);
  return {};
}

std::expected<void, PatchError> decode_chunk_object(const fs::path& path, const install::ChunkRef* expected,
                                                    std::string& stored, std::string& decoded,
                                                    platform::Sleeper& sleeper) {
  if (auto read = read_file_limited_into(path, stored_chunk_limit_bytes, stored, sleeper); !read) return read;
  return decode_chunk_bytes(stored, expected, decoded);
}

std::expected<std::string, PatchError> read_chunk_from_files(const fs::path& folder,
                                                             const install::RawGroup& group,
                                                             const install::ChunkRef& chunk,
                                                             install::KnownFolders& known,
                                                             platform::Sleeper& sleeper) {
  // Bytes that no file covers stay zero, and the digest at the end decides whether the chunk is
  // right.
  std::string bytes(chunk.decoded_size, '\0');
  const std::uint64_t chunk_end = chunk.offset + chunk.decoded_size;
  for (const ReleaseFile& file : group.files) {
    // File and chunk offsets count in the same group. For a chunk from 100 to 150 and files from
    // 80 to 120 and 120 to 200, the first gives its bytes 20 to 40 for places 0 to 20, the second
    // its bytes 0 to 30 for places 20 to 50.
    const std::uint64_t start = std::max(file.offset, chunk.offset);
    const std::uint64_t end = std::min(file.offset + file.size, chunk_end);
    // Skips files outside the chunk, and empty files too, whose start and end meet.
    if (start >= end) continue;
    auto path = install::join_install_path(folder, file.path, known, sleeper);
    if (!path) return std::unexpected(std::move(path.error()));
    auto input = attach_fs_context(retry_open_read(*path, sleeper), "open reused file", *path);
    if (!input) return std::unexpected(std::move(input.error()));
    if (auto sought = attach_fs_context(
            input->seek(platform::SeekFrom::Start, static_cast<std::int64_t>(start - file.offset)),
            "seek reused file", *path);
        !sought) {
      return std::unexpected(std::move(sought.error()));
    }
    auto target = std::as_writable_bytes(std::span(bytes)).subspan(start - chunk.offset, end - start);
    // A file shorter than the release lists fails here instead of leaving part of the chunk zero.
    if (auto read = attach_fs_context(input->read_exact(target), "read reused file", *path); !read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  // The folder's files are not checked beforehand, so this digest is what shows that they held the
  // wanted content.
  if (auto checked = check_chunk_digest(bytes, chunk); !checked) return std::unexpected(checked.error());
  return bytes;
}

// ---- Stream hashes

void StreamHashes::drop_pieces(Stream& stream) {
  // The total is shared by all streams, so a stream's waiting bytes must leave it together with
  // its pieces.
  for (const auto& [offset, piece] : stream.pieces) pending_total_ -= piece.bytes.size();
  stream.pieces.clear();
}

void StreamHashes::feed(const std::string& path, std::uint64_t offset, std::string_view bytes,
                        const std::shared_ptr<const std::string>& owner) {
  Stream& stream = streams_[path];
  if (stream.given_up) return;
  const std::uint64_t hashed = stream.hash.total();
  // Nothing new in this piece: with 100 bytes hashed, 60 bytes at offset 40 end at 100 and are
  // dropped.
  if (offset + bytes.size() <= hashed) return;
  if (offset > hashed) {
    // The limit covers the waiting pieces of all files together, so many small gaps can reach it
    // as well as one large one.
    if (pending_total_ + bytes.size() > pending_limit_) {
      // Too much would wait in memory: the file is read back at the end.
      drop_pieces(stream);
      stream.given_up = true;
      return;
    }
    Piece piece;
    const bool inside = owner != nullptr && bytes.data() >= owner->data() &&
                        bytes.data() + bytes.size() <= owner->data() + owner->size();
    // Keeping the owner holds its whole buffer in memory. A slice of at least half is kept that
    // way, so the memory held is at most twice the bytes counted; 600 KiB of a 1 MiB buffer is
    // shared, 400 KiB is copied.
    if (inside && 2 * bytes.size() >= owner->size()) {
      piece = {owner, bytes};
    } else {
      // A small slice of a large buffer is cheaper to copy than to pin.
      piece.owner = std::make_shared<const std::string>(bytes);
      piece.bytes = *piece.owner;
    }
    auto [it, inserted] = stream.pieces.try_emplace(offset);
    // A second piece at the same offset replaces the first, whose bytes must leave the total
    // before the new ones are added.
    if (!inserted) pending_total_ -= it->second.bytes.size();
    it->second = std::move(piece);
    pending_total_ += bytes.size();
    return;
  }
  // Skips what is already hashed: with 100 bytes hashed, 50 bytes at offset 80 lose their first
  // 20, and the total becomes 130.
  stream.hash.feed(bytes.substr(hashed - offset));
  // Pieces are ordered by offset, so the first one tells whether the gap is closed. At 130, a
  // piece of 40 bytes at 120 gives its last 30, and the next is tried against 160.
  while (!stream.pieces.empty() && stream.pieces.begin()->first <= stream.hash.total()) {
    // The extracted node keeps the piece's owner alive until its bytes are hashed.
    auto node = stream.pieces.extract(stream.pieces.begin());
    const std::string_view piece = node.mapped().bytes;
    pending_total_ -= piece.size();
    const std::uint64_t now = stream.hash.total();
    if (node.key() + piece.size() > now) stream.hash.feed(piece.substr(now - node.key()));
  }
}

// No value means the digest is not known from the stream, and the file has to be read back.
std::optional<std::string> StreamHashes::finish(const std::string& path, std::uint64_t size) {
  auto it = streams_.find(path);
  if (it == streams_.end()) {
    // An empty file may have had no piece at all, so its digest is that of no bytes.
    if (size == 0) return core::sha256_hex(std::string_view());
    return std::nullopt;
  }
  // Takes the stream out, so the path can be hashed afresh later; a second call finds nothing.
  auto node = streams_.extract(it);
  Stream& stream = node.mapped();
  drop_pieces(stream);
  // A total other than the size means a gap was not filled or more bytes came than the file should
  // have.
  if (stream.given_up || !stream.hash.ok() || stream.hash.total() != size) return std::nullopt;
  return stream.hash.finish_hex();
}

}  // namespace tavrin::core::patch
