// Downloading one release object into its partial file, with resume and
// retries, and the free-space check every download makes first.
//
// A partial file (<download folder>/<sha256>) holds the bytes received so far
// and survives errors, pauses and restarts of the launcher; the next attempt
// resumes it with an open byte range. Guarantees:
//   - An object counts as complete only when the partial file has exactly the
//     signed size and SHA-256. The body is streamed through one 64 KiB buffer
//     into the file and hashed on the way (a resumed file's first part is
//     read once to hash it), so a finished file is not read back; it is held
//     in memory only when the caller asks to keep it.
//   - A 206 is accepted only with exactly the range asked for; a 200 to a
//     resumed request restarts the file from the first byte; a body longer
//     than the signed size is refused without writing the extra byte.
//   - Retries: a transfer that broke or fell silent after making progress
//     resumes (up to 32 times, 250 ms apart); other broken transfers, one cut
//     off below the minimum rate however far it got, and 408, 429 and 5xx
//     answers get 3 back-off retries with jitter, honouring Retry-After; a
//     corrupt object is deleted and fetched once more from nothing; 404 and
//     410 are final.
//   - A stop request ends the download at once whatever it is doing: the
//     request and the body read in flight are aborted inside the HTTP client
//     and a retry pause (on the store's injected clock) is cut short. What
//     was written stays in the partial file, flushed, for the next attempt.
//     A complete object is not flushed (see the end of a pass).
// Each call touches only its own partial file; the accounting counters it
// adds to are atomic.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/base/install_errors.h"
#include "core/install/installation.h"
#include "core/patch/download_pool.h"
#include "platform/clock.h"

namespace tavrin::core::patch {

inline constexpr std::size_t download_buffer_bytes = 64 * 1024;
inline constexpr std::uint32_t max_resumes = 32;
inline constexpr std::uint32_t max_transient_retries = 3;
inline constexpr std::chrono::milliseconds resume_delay{250};
inline constexpr std::chrono::milliseconds backoff_base{250};
inline constexpr std::uint64_t min_free_space_headroom_bytes = 512 * 1024 * 1024;

// Called with the partial file's new length after each write.
using LengthProgress = std::function<void(std::uint64_t)>;

// Whether the volume holding `path` has room for `needed_bytes` plus a
// headroom of 5 % of it, at least 512 MiB: PatchError::InsufficientSpace
// {required, available} when not, "check free disk space" when the volume
// cannot be asked.
std::expected<void, PatchError> check_free_space(const std::filesystem::path& path,
                                                 std::uint64_t needed_bytes);

// The wait a Retry-After value asks for: ASCII digits (an optional leading
// "+") are seconds; any other text is read as an RFC 2822 date and gives the
// time from `now` until then. Nothing for an unreadable, overflowing or past
// value.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, platform::WallTime now);

// One pass over one object (see the header comment). The store provides the
// transport, the accounting counters and the clock. With `kept` given, a
// complete outcome may leave the object's bytes there (the file's bytes,
// taken as they streamed); it is left empty when the object was found
// complete on disk without streaming, and is cleared on every other outcome.
DownloadOutcome download_partial_object(const install::InstallStore& store, std::string_view url,
                                        std::uint64_t size_bytes, std::string_view sha256,
                                        const std::filesystem::path& partial, const std::stop_token& stop,
                                        const LengthProgress& progress, std::string* kept = nullptr);

// One admitted job of a pool, with every retry and, first, the free-space
// check for what the run still has to write (DownloadPool::space_needed).
// Stops as soon as the pool stops (the run's pause included). `kept` as for
// download_partial_object.
DownloadOutcome fetch_object_with_retries(DownloadPool& pool, const DownloadJob& job,
                                          std::string* kept = nullptr);

}  // namespace tavrin::core::patch
