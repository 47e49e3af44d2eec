// Rebuilding a changed file from a delta: a zstd frame made with the old
// file's whole content as raw-content prefix, so decoding it against the same
// old file yields the new one.
//
// Guarantees:
//   - The old file must be exactly the version the delta was made from
//     (its SHA-256), and is never read whole into memory: it is hashed by
//     streaming and handed to the decoder through a read-only memory map.
//   - The decoder's window is at most 128 MiB (window log 27), and the output
//     is streamed in 64 KiB blocks; output longer than the stated size is
//     refused before the extra block is written, and so are bytes after the
//     frame.
//   - The rebuilt file ("rebuilt-<delta object>" beside the downloads) is
//     moved onto the target only once its size and SHA-256 match; on any
//     failure or pause before that it is deleted and the target is untouched.
//   - A failure to get memory (the map, the decoder, its window) is an error
//     the caller may fall back from (pipeline_error_kind), never a crash.
// Runs on the building thread; the stop token is looked at before each block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/install_errors.h"
#include "core/install/accounting.h"
#include "core/install/release_index.h"
#include "core/patch/download_pool.h"
#include "platform/clock.h"

namespace tavrin::core::patch {

inline constexpr int delta_window_log_max = 27;
inline constexpr std::size_t delta_output_block_bytes = 64 * 1024;
inline constexpr std::size_t delta_input_buffer_bytes = 8 * 1024;

// One file a delta can rebuild.
struct DeltaCandidate {
  std::string path;    // release path of the new file
  std::string sha256;  // of the new file
  std::uint64_t size = 0;
  std::filesystem::path old_file;  // the old version, in the reuse folder
  install::DeltaRef delta;
};

// Called after each block written.
using ProgressTick = std::function<void()>;

// True: the target (the release path beneath `staged_files`) is in place and
// verified. False: paused by the stop token, nothing left behind. Errors:
// PatchError::Integrity for a wrong old file, a wrong or overlong output or
// bytes after the frame; PatchError::InvalidState for an old file over
// 1 GiB; PatchError::Filesystem with "open delta", "open delta decoder",
// "limit delta decoder", "create rebuilt file", "read delta", "write rebuilt
// file", "flush rebuilt file", "read delta remainder" and the path.
std::expected<bool, PatchError> rebuild_from_delta(const DeltaCandidate& candidate,
                                                   const std::filesystem::path& staged_files,
                                                   const std::filesystem::path& partials,
                                                   const std::stop_token& cancel, const ProgressTick& tick,
                                                   install::InstallAccounting& accounting,
                                                   platform::Clock& clock = platform::real_clock());

// Whether a failed delta, or a failed delta download, may fall back to the
// group's chunks: true for network, range, availability, integrity and HTTP
// failures and for most file failures; false for a denied access, a full
// disk or a file in use, and for every failure that says the run itself
// cannot go on (locks, unsafe paths, metadata, state, free space).
bool pipeline_error_kind(const PatchError& error);

}  // namespace tavrin::core::patch
