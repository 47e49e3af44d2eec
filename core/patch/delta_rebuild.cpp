/*
 * Rebuilds a release file from an old file and a zstd delta, and moves it to its place among the
 * staged files. write_rebuilt_file maps the old file and checks its digest, then DeltaDecoder
 * decodes the delta with that mapping as its prefix while the output is written and hashed block
 * by block. rebuild_from_delta deletes the partial result on failure or cancellation; otherwise it
 * renames the result into place and verifies it again from disk. Results are three-way: true for a
 * placed file, false for a cancelled run, or an error. pipeline_error_kind then tells whether such
 * an error leaves the chunk download worth trying.
 */
#include "core/patch/delta_rebuild.h"

#include <zstd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "core/base/file_retry.h"
#include "core/base/verified_files.h"
#include "core/install/install_paths.h"
#include "platform/mapped_file.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using platform::OsError;

namespace {

struct FreeDctx {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

OsError out_of_memory() { return OsError::from_code(ENOMEM); }

// The code is a zstd return value for which ZSTD_isError held; other values have no meaningful
// name.
OsError zstd_failure(std::size_t code) {
  return OsError(platform::ErrorKind::InvalidData, ZSTD_getErrorName(code));
}

// The errors built here are Filesystem ones, so pipeline_error_kind judges them by the kind of the
// OsError inside.
PatchError file_error(FsOperation operation, const fs::path& path, OsError error) {
  return PatchError(PatchError::Filesystem{operation.text(), path, std::move(error)});
}

// Gives null instead of throwing when memory runs out, so callers must test the result. The bytes
// are left uninitialized.
std::unique_ptr<char[]> try_allocate(std::size_t bytes) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[bytes]);
}

// The old file, mapped, once its size and SHA-256 are the ones the delta
// was made from.
std::expected<platform::MappedFile, PatchError> map_old_file(const fs::path& path,
                                                             std::string_view from_sha256,
                                                             platform::Sleeper& sleeper) {
  auto metadata = retry_metadata(path, sleeper);
  if (!metadata)
    return std::unexpected(file_error("read file attributes", path, std::move(metadata.error())));
  // Checked before the file is opened. UnsafePath has no case of its own in pipeline_error_kind,
  // so it does not lead to the chunk fallback.
  if (metadata->is_dir() || metadata->is_link()) return std::unexpected(PatchError(PatchError::UnsafePath{}));
  auto file = attach_fs_context(retry_open_read(path, sleeper), "open file", path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto size = attach_fs_context(file->size(), "read file", path);
  if (!size) return std::unexpected(std::move(size.error()));
  // The limit is tested before the mapping is made, so an oversized file is never mapped or
  // hashed.
  if (*size > old_file_limit_bytes) return std::unexpected(PatchError(PatchError::InvalidState{}));
  auto mapped = attach_fs_context(platform::MappedFile::map(*file), "read file", path);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  CountingSha256 hash;
  // Hashes the mapping itself, the same view that is returned and later serves as the decoder's
  // prefix, so the file is not opened a second time after the check.
  hash.feed(mapped->bytes());
  // Asked before the digest is compared, so a hasher that failed is reported as lack of memory and
  // not as a changed file.
  if (!hash.ok()) return std::unexpected(file_error("read file", path, out_of_memory()));
  if (hash.finish_hex() != from_sha256) return std::unexpected(PatchError(PatchError::Integrity{}));
  return std::move(*mapped);
}

// The delta frame, decoded against the old file as it is read, through a
// small input buffer. read() gives 0 once the frame is complete.
class DeltaDecoder {
 public:
  // The prefix is referenced and not copied, so its memory must outlive the decoder.
  // write_rebuilt_file ensures this by declaring the mapping before the decoder, which destroys
  // them in the reverse order.
  static std::expected<DeltaDecoder, PatchError> open(platform::File file, const fs::path& path,
                                                      std::span<const std::byte> prefix) {
    DeltaDecoder decoder(std::move(file), path);
    decoder.input_ = try_allocate(delta_input_buffer_bytes);
    decoder.ctx_.reset(ZSTD_createDCtx());
    if (!decoder.input_ || !decoder.ctx_)
      return std::unexpected(file_error("open delta decoder", path, out_of_memory()));
    if (const std::size_t r = ZSTD_DCtx_refPrefix(decoder.ctx_.get(), prefix.data(), prefix.size());
        ZSTD_isError(r)) {
      return std::unexpected(file_error("open delta decoder", path, zstd_failure(r)));
    }
    // Caps the memory a frame can demand: one that declares a window above 2 to the power of this
    // value fails in read() with a zstd error.
    if (const std::size_t r =
            ZSTD_DCtx_setParameter(decoder.ctx_.get(), ZSTD_d_windowLogMax, delta_window_log_max);
        ZSTD_isError(r)) {
      return std::unexpected(file_error("limit delta decoder", path, zstd_failure(r)));
    }
    return decoder;
  }

  // Returns as soon as a call yields some output, so a result shorter than `out` does not mean the
  // end. `out` must not be empty, because 0 is reserved for the finished frame.
  std::expected<std::size_t, PatchError> read(std::span<char> out) {
    for (;;) {
      if (frame_done_) return 0;
      // Refills only once the buffer is used up, since a refill overwrites it from the start. A
      // read of 0 bytes marks the end of the file, after which the file is not read again here.
      if (in_.pos == in_.size && !input_ended_) {
        auto n = attach_fs_context(
            file_.read(std::as_writable_bytes(std::span(input_.get(), delta_input_buffer_bytes))),
            "read delta", path_);
        if (!n) return std::unexpected(std::move(n.error()));
        in_ = {input_.get(), *n, 0};
        input_ended_ = *n == 0;
      }
      ZSTD_outBuffer piece{out.data(), out.size(), 0};
      // Also called with no input left, because the decoder may still hold decoded bytes that did
      // not fit into the previous output block.
      const std::size_t r = ZSTD_decompressStream(ctx_.get(), &piece, &in_);
      if (ZSTD_isError(r)) return std::unexpected(file_error("read delta", path_, zstd_failure(r)));
      // Zero means the frame is fully decoded and flushed. Output from that same call is still
      // returned below, and the next call gives 0.
      frame_done_ = r == 0;
      if (piece.pos > 0) return piece.pos;
      // No output, no input left and an unfinished frame: the delta was cut short. An empty delta
      // file ends here too. Without this test the loop would go on calling the decoder with
      // nothing to feed it.
      if (!frame_done_ && input_ended_ && in_.pos == in_.size) {
        return std::unexpected(file_error(
            "read delta", path_, OsError(platform::ErrorKind::UnexpectedEof, "truncated delta frame")));
      }
    }
  }

  // True when anything follows the frame, in the buffer or in the file.
  std::expected<bool, PatchError> has_remainder() {
    // Meant to be asked after read() has given 0. The last refill may have brought in bytes beyond
    // the frame, so the buffer is looked at before the file. The probe below consumes a byte, so
    // nothing should be decoded afterwards.
    if (in_.pos < in_.size) return true;
    if (input_ended_) return false;
    std::byte one{};
    auto n = attach_fs_context(file_.read(std::span(&one, 1)), "read delta remainder", path_);
    if (!n) return std::unexpected(std::move(n.error()));
    return *n > 0;
  }

 private:
  DeltaDecoder(platform::File file, fs::path path) : file_(std::move(file)), path_(std::move(path)) {}

  platform::File file_;
  fs::path path_;
  std::unique_ptr<char[]> input_;
  std::unique_ptr<ZSTD_DCtx, FreeDctx> ctx_;
  // Once filled, it points into the heap block owned by input_. Moving the decoder moves that
  // ownership and not the block, so the pointer stays valid.
  ZSTD_inBuffer in_{nullptr, 0, 0};
  bool input_ended_ = false;
  bool frame_done_ = false;
};

// Steps that leave the rebuilt file to be deleted when they fail.
std::expected<bool, PatchError> write_rebuilt_file(const DeltaCandidate& candidate,
                                                   const fs::path& delta_path, const fs::path& rebuilt_path,
                                                   const std::stop_token& cancel, const ProgressTick& tick,
                                                   install::InstallAccounting& accounting,
                                                   platform::Clock& clock) {
  auto old_file = map_old_file(candidate.old_file, candidate.delta.from_sha256, clock);
  if (!old_file) return std::unexpected(std::move(old_file.error()));
  auto delta_file = attach_fs_context(retry_open_read(delta_path, clock), "open delta", delta_path);
  if (!delta_file) return std::unexpected(std::move(delta_file.error()));
  auto decoder = DeltaDecoder::open(std::move(*delta_file), delta_path, old_file->bytes());
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  // Created only after the old file has matched its digest and the decoder is ready, so those
  // failures happen before any output exists.
  auto rebuilt =
      attach_fs_context(retry_create_new(rebuilt_path, clock), "create rebuilt file", rebuilt_path);
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  const auto block = try_allocate(delta_output_block_bytes);
  if (!block) return std::unexpected(file_error("read delta", delta_path, out_of_memory()));

  CountingSha256 hash;
  std::uint64_t written = 0;
  for (;;) {
    // Asked once per block. Stopping is not an error: false tells the caller to delete the partial
    // file and pass the pause on.
    if (cancel.stop_requested()) return false;
    // One byte more than is missing, so output longer than stated shows.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(delta_output_block_bytes, candidate.size - written + 1));
    auto n = decoder->read(std::span(block.get(), wanted));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    // Keeps `written` at or below candidate.size, so the subtraction above cannot wrap. With size
    // 10 and 8 written, 3 bytes are asked for: 2 are accepted, while 3 are refused before they
    // reach the file. At 10 of 10 a single byte is still asked for, and the expected answer is 0.
    if (*n > candidate.size - written) return std::unexpected(PatchError(PatchError::Integrity{}));
    const std::string_view bytes(block.get(), *n);
    if (auto w = attach_fs_context(rebuilt->write_all(bytes), "write rebuilt file", rebuilt_path); !w) {
      return std::unexpected(std::move(w.error()));
    }
    hash.feed(bytes);
    written += *n;
    if (tick) tick();
  }
  {
    const platform::SteadyTime start = clock.steady_now();
    auto flushed = attach_fs_context(retry_sync_all(*rebuilt, clock), "flush rebuilt file", rebuilt_path);
    // The time is recorded before the result is looked at, so a failed flush counts as well.
    install::add_duration(accounting.fsync_us, clock.steady_now() - start);
    if (!flushed) return std::unexpected(std::move(flushed.error()));
  }
  // The loop refuses output that is too long; this catches a frame that ended early. The digest
  // would also differ, but the size test needs no hashing.
  if (written != candidate.size) return std::unexpected(PatchError(PatchError::Integrity{}));
  auto remainder = decoder->has_remainder();
  if (!remainder) return std::unexpected(std::move(remainder.error()));
  if (*remainder) return std::unexpected(PatchError(PatchError::Integrity{}));
  // The bytes written were hashed on their way out; the placed file is read
  // back and checked once more below.
  if (hash.finish_hex() != candidate.sha256) return std::unexpected(PatchError(PatchError::Integrity{}));
  // Closed explicitly so that an error on closing is returned, and so that the caller renames a
  // file that is no longer open here.
  if (auto closed = attach_fs_context(rebuilt->close(), "flush rebuilt file", rebuilt_path); !closed) {
    return std::unexpected(std::move(closed.error()));
  }
  return true;
}

}  // namespace

// Expects the delta object to be in `partials` already and does not remove it. Both paths are
// joined first, so a name that is refused there fails before any file is touched.
std::expected<bool, PatchError> rebuild_from_delta(const DeltaCandidate& candidate,
                                                   const fs::path& staged_files, const fs::path& partials,
                                                   const std::stop_token& cancel, const ProgressTick& tick,
                                                   install::InstallAccounting& accounting,
                                                   platform::Clock& clock) {
  auto delta_path = install::join_install_path(partials, candidate.delta.delta_object, clock);
  if (!delta_path) return std::unexpected(std::move(delta_path.error()));
  auto rebuilt_path = install::join_install_path(partials, "rebuilt-" + candidate.delta.delta_object, clock);
  if (!rebuilt_path) return std::unexpected(std::move(rebuilt_path.error()));

  auto rebuilt = write_rebuilt_file(candidate, *delta_path, *rebuilt_path, cancel, tick, accounting, clock);
  // An error and a cancelled run are cleaned up alike, and the original result is passed on when
  // the deletion succeeds.
  if (!rebuilt || !*rebuilt) {
    // A failed or paused rebuild leaves nothing; failing to clean up wins.
    if (auto removed = install::remove_file_if_present(*rebuilt_path, clock); !removed) {
      return std::unexpected(std::move(removed.error()));
    }
    return rebuilt;
  }

  const fs::path release_path(candidate.path);
  // A path such as "a/b/c.bin" needs "a/b" below the staged files; a bare file name has no parent
  // and needs no directory.
  if (release_path.has_parent_path()) {
    if (auto dir = install::create_install_dir(staged_files, release_path.parent_path(), clock); !dir) {
      return std::unexpected(std::move(dir.error()));
    }
  }
  auto target = install::join_install_path(staged_files, release_path, clock);
  if (!target) return std::unexpected(std::move(target.error()));
  // Clears a file left at this path by an earlier attempt, so the rename does not have to replace
  // anything.
  if (auto removed = install::remove_file_if_present(*target, clock); !removed) {
    return std::unexpected(std::move(removed.error()));
  }
  if (auto moved = rename_into_place(*rebuilt_path, *target, clock); !moved) {
    return std::unexpected(std::move(moved.error()));
  }
  // Reads size and digest from the final path, which covers what the hash taken during writing
  // cannot: that the bytes on disk after the flush and the rename are the right ones.
  auto matches = verify_file_digest(*target, candidate.size, candidate.sha256, clock);
  if (!matches) return std::unexpected(std::move(matches.error()));
  if (!*matches) return std::unexpected(PatchError(PatchError::Integrity{}));
  return true;
}

bool pipeline_error_kind(const PatchError& error) {
  // A file in use, a denied access or a full disk would fail the chunks
  // just the same; other file failures are worth the fallback.
  const auto file_failure_allows_fallback = [](const OsError& os) {
    return os.kind() != platform::ErrorKind::PermissionDenied &&
           os.kind() != platform::ErrorKind::StorageFull && !os.is_sharing_violation();
  };
  // The typed lambdas win over the generic one, which catches the remaining alternatives, such as
  // UnsafePath and InvalidState, and gives false. A new alternative added to PatchError would
  // therefore get no fallback until it is listed here. A digest mismatch arrives as Integrity and
  // gives true, since the chunks do not depend on the delta.
  return std::visit(
      platform::Overloaded{
          [&](const PatchError::Io& e) { return file_failure_allows_fallback(e.error); },
          [&](const PatchError::Filesystem& e) { return file_failure_allows_fallback(e.source); },
          [](const PatchError::Network&) { return true; },
          [](const PatchError::InvalidRange&) { return true; },
          [](const PatchError::Unavailable&) { return true; },
          [](const PatchError::Integrity&) { return true; },
          [](const PatchError::Http&) { return true; },
          [](const auto&) { return false; },
      },
      error.value());
}

}  // namespace tavrin::core::patch
