/*
 * Downloads an object into a partial file and accepts it only when its length and SHA-256 match.
 * The retry loop checks the free space and calls the download step, which hashes the prefix
 * already on disk, requests the rest and streams it in. The partial file is the only thing carried
 * from one attempt to the next, and each attempt measures it anew. Errors are sorted into
 * resuming, backing off, one fresh start or giving up. A stop normally gives NotComplete and keeps
 * the bytes on disk.
 */
#include "core/patch/object_download.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/base/file_retry.h"
#include "core/base/saturating.h"
#include "core/base/verified_files.h"
#include "core/events/events.h"
#include "core/install/accounting.h"
#include "core/install/install_paths.h"
#include "core/net/release_http.h"
#include "platform/ascii.h"
#include "platform/disk_space.h"
#include "platform/random.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using platform::Duration;
using platform::OsError;

namespace {

constexpr StaticText network_target = "tavrin_launcher_core::patch::network";

// The partial file's length; nothing when it cannot be read.
std::optional<std::uint64_t> file_length(const fs::path& path, platform::Sleeper& sleeper) {
  // The download step takes a missing value as length 0, so a file that can't be measured is
  // fetched from its start.
  auto metadata = retry_metadata(path, sleeper);
  if (!metadata) return std::nullopt;
  return metadata->size;
}

// ---- RFC 2822 dates

std::optional<std::uint64_t> digits_value(std::string_view text, std::size_t min_digits,
                                          std::size_t max_digits) {
  // The digit limit also keeps the sum in range: callers allow nine digits at most. Signs and
  // blanks are refused.
  if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Zone offsets east of UTC, in minutes. Military letters and unknown zones
// count as UTC, as the date format says.
std::optional<int> zone_minutes(std::string_view zone) {
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    auto hours = digits_value(zone.substr(1, 2), 2, 2);
    auto minutes = digits_value(zone.substr(3, 2), 2, 2);
    if (!hours || !minutes || *minutes > 59) return std::nullopt;
    // "-0830" gives 8 * 60 + 30 = 510, returned as -510.
    const int offset = static_cast<int>(*hours * 60 + *minutes);
    return zone[0] == '-' ? -offset : offset;
  }
  static constexpr std::pair<std::string_view, int> named[] = {
      {"ut", 0},        {"gmt", 0},       {"est", -5 * 60}, {"edt", -4 * 60}, {"cst", -6 * 60},
      {"cdt", -5 * 60}, {"mst", -7 * 60}, {"mdt", -6 * 60}, {"pst", -8 * 60}, {"pdt", -7 * 60},
  };
  const std::string name = platform::ascii_lower(zone);
  for (const auto& [text, offset] : named) {
    if (name == text) return offset;
  }
  // J is no zone letter in the military scheme, so it is refused like an unknown word.
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z' && name[0] != 'j') return 0;
  return std::nullopt;
}

// Reads dates such as "Sun, 06 Nov 1994 08:49:37 GMT". The token before the comma is the optional
// day name; the other five are day, month, year, time and zone. Any fault gives nothing, even a
// day name that doesn't fit the date.
std::optional<platform::WallTime> parse_rfc2822(std::string_view text) {
  using namespace std::chrono;
  static constexpr std::string_view days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  // Tokens split at white space; a comma ends the day-of-week token.
  std::vector<std::string_view> tokens;
  std::optional<std::string_view> day_name;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != ',') ++end;
    if (end < text.size() && text[end] == ',') {
      // The day name must come first and only once. "Sun , 06 Nov" is refused, since the blank has
      // already made Sun a plain token.
      if (day_name || !tokens.empty()) return std::nullopt;
      day_name = text.substr(at, end - at);
      at = end + 1;
      continue;
    }
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  if (tokens.size() != 5) return std::nullopt;

  auto day = digits_value(tokens[0], 1, 2);
  const std::string month_name = platform::ascii_lower(tokens[1]);
  const auto month_it = std::ranges::find(months, month_name);
  auto year_value = digits_value(tokens[2], 2, 9);
  if (!day || month_it == std::end(months) || !year_value) return std::nullopt;
  // 94 becomes 1994, 49 becomes 2049 and the three-digit 103 becomes 2003.
  std::uint64_t year_number = *year_value;
  // Two- and three-digit years of old mail software.
  if (tokens[2].size() == 2) year_number += year_number < 50 ? 2000 : 1900;
  if (tokens[2].size() == 3) year_number += 1900;

  const std::string_view time = tokens[3];
  if (time.size() != 5 && time.size() != 8) return std::nullopt;
  if (time[2] != ':' || (time.size() == 8 && time[5] != ':')) return std::nullopt;
  auto hh = digits_value(time.substr(0, 2), 2, 2);
  auto mm = digits_value(time.substr(3, 2), 2, 2);
  // Missing seconds count as 0. A leap second's 60 is let through and carries into the next minute
  // in the sum below.
  std::optional<std::uint64_t> ss = time.size() == 8 ? digits_value(time.substr(6, 2), 2, 2) : 0;
  if (!hh || !mm || !ss || *hh > 23 || *mm > 59 || *ss > 60) return std::nullopt;
  auto zone = zone_minutes(tokens[4]);
  if (!zone) return std::nullopt;

  const year_month_day date{year{static_cast<int>(year_number)},
                            month{static_cast<unsigned>(month_it - std::begin(months) + 1)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  // Refuses days the month lacks, such as 31 Apr, which the conversion to sys_days would carry
  // into May.
  if (!date.ok()) return std::nullopt;
  const sys_days day_point{date};
  if (day_name) {
    const auto name_it = std::ranges::find(days, platform::ascii_lower(*day_name));
    if (name_it == std::end(days)) return std::nullopt;
    // c_encoding counts from Sunday as 0, the order in which `days` is written.
    if (weekday{day_point}.c_encoding() != static_cast<unsigned>(name_it - std::begin(days)))
      return std::nullopt;
  }
  // The offset is east of UTC and so is taken away: 10:00 +0200 is 08:00 UTC.
  const auto utc = day_point + hours{*hh} + minutes{*mm} + seconds{*ss} - minutes{*zone};
  return time_point_cast<system_clock::duration>(utc);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ---- One pass

std::expected<bool, PatchError> timed_verify(const install::InstallStore& store, const fs::path& path,
                                             std::uint64_t size, std::string_view sha256) {
  // The timer lives until the return, so reading and hashing the file both count as hash time.
  install::AccountingTimer timer(store.accounting().hash_us, store.clock());
  return verify_file_digest(path, size, sha256, store.clock());
}

std::expected<void, PatchError> timed_flush(const install::InstallStore& store, platform::File& file,
                                            const fs::path& path) {
  install::AccountingTimer timer(store.accounting().fsync_us, store.clock());
  return attach_fs_context(retry_sync_all(file, store.clock()), "flush partial download", path);
}

// What one pass has of the object: the SHA-256 of the bytes the partial file
// holds (hashed as they stream, the resumed prefix read once), and those
// bytes themselves when the caller keeps the object in memory.
struct Received {
  CountingSha256 hash;
  // Bytes fed to the hash so far. It becomes the start of the requested range, so it must match
  // the place where writing goes on.
  std::uint64_t length = 0;
  // Not owned; null when the caller wants no copy in memory.
  std::string* kept = nullptr;

  void feed(std::string_view bytes) {
    hash.feed(bytes);
    length += bytes.size();
    if (kept != nullptr) kept->append(bytes);
  }
  // Back to nothing received.
  void reset() {
    // All three go back together; otherwise the digest or the copy would cover other bytes than
    // the file.
    hash = CountingSha256();
    length = 0;
    if (kept != nullptr) kept->clear();
  }
};

// Hashes (and keeps) the partial file's first `length` bytes; false when they
// cannot be read, and the pass then starts from nothing.
bool take_prefix(const fs::path& partial, std::uint64_t length, Received& received,
                 platform::Sleeper& sleeper) {
  auto file = retry_open_read(partial, sleeper);
  if (!file) return false;
  // Holds at most 1 MiB at a time, or the whole prefix when that is shorter.
  std::string buffer(std::min<std::uint64_t>(length, 1024 * 1024), '\0');
  while (received.length < length) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - received.length));
    auto n = file->read(std::as_writable_bytes(std::span(buffer.data(), wanted)));
    // Reading nothing means the file is now shorter than when it was measured. `received` is then
    // partly fed, and the caller has to reset it.
    if (!n || *n == 0) return false;
    received.feed(std::string_view(buffer.data(), *n));
  }
  return true;
}

// What one request gave: an outcome, or the request to start again without
// a range (a 416 to a resumed request).
struct RestartWithoutRange {};
using PassResult = std::variant<DownloadOutcome, RestartWithoutRange>;

// Sends one request and streams its answer into the partial file. `received` must cover the file's
// first received.length bytes, which is fewer than `size` unless it is 0. `restarted` tells that a
// 416 has already led to a fresh start.
PassResult request_and_stream(const install::InstallStore& store, std::string_view url, std::uint64_t size,
                              std::string_view sha256, const fs::path& partial, Received& received,
                              bool restarted, const std::stop_token& stop, const LengthProgress& progress) {
  // Taken before a 200 resets `received`: the range check below needs the length that was asked
  // for.
  const std::uint64_t length = received.length;
  auto& accounting = store.accounting();
  platform::Clock& clock = store.clock();
  if (!store.transport()) return DownloadOutcome(std::unexpected(PatchError(PatchError::InvalidState{})));

  // The lambda ends the timer with the send, so the work on the answer isn't counted as waiting.
  std::expected<ReleaseResponse, PatchError> sent = [&] {
    install::AccountingTimer timer(accounting.network_wait_us, clock);
    return send_release_request(
        *store.transport(), ReleaseRequest{.url = std::string(url), .range_start = length, .cancel = stop});
  }();
  // A stop can show as a failed request; asked first, it isn't reported as an error.
  if (!sent && stop.stop_requested()) return DownloadOutcome(Completion::NotComplete);
  if (!sent) return DownloadOutcome(std::unexpected(std::move(sent.error())));
  ReleaseResponse& response = *sent;

  const auto http_error = [&] {
    std::optional<std::chrono::seconds> retry_after;
    if (response.retry_after) retry_after = parse_retry_after(*response.retry_after, clock.wall_now());
    return DownloadOutcome(std::unexpected(PatchError(PatchError::Http{response.status, retry_after})));
  };
  std::uint64_t start = 0;
  switch (response.status) {
    case 200:
      // The whole object again: what the file held is dropped.
      if (received.length != 0) received.reset();
      // `start` stays 0, so the object is written from the file's beginning.
      break;
    case 206: {
      // With 300 of 1000 bytes on disk the answer must say "bytes 300-999/1000". Any other range
      // would join bytes that don't belong together.
      const std::string expected = fmt::format("bytes {}-{}/{}", length, size - 1, size);
      // For size 0 the expected text is meaningless, as size - 1 wraps around.
      if (size == 0 || response.content_range != expected) {
        return DownloadOutcome(std::unexpected(PatchError(PatchError::InvalidRange{})));
      }
      start = length;
      break;
    }
    case 408:
    case 429:
      // These two are reported like server errors: the retry loop waits, at least as long as
      // Retry-After asks, and tries again.
      return http_error();
    case 416:
      // The server can't continue from this length, so the file is deleted and the object
      // requested whole. A 416 to a request from 0, or a second one, is an error.
      if (length != 0 && !restarted) {
        if (auto removed = install::remove_file_if_present(partial, clock); !removed) {
          return DownloadOutcome(std::unexpected(std::move(removed.error())));
        }
        return RestartWithoutRange{};
      }
      return DownloadOutcome(std::unexpected(std::move(release_status_rule(response.status).error())));
    default:
      if (response.status >= 500 && response.status <= 599) return http_error();
      // 404 and 410 are Unavailable, anything else a network failure.
      auto rule = release_status_rule(response.status);
      // A status that the rule accepts but this switch doesn't handle brings no error to pass on.
      if (rule) return DownloadOutcome(std::unexpected(PatchError(PatchError::InvalidState{})));
      return DownloadOutcome(std::unexpected(std::move(rule.error())));
  }

  // Opened only once the status is accepted, so an answer such as 503 leaves the bytes on disk for
  // the next attempt.
  auto file = attach_fs_context(retry_open_partial(partial, start, clock), "open partial download", partial);
  if (!file) return DownloadOutcome(std::unexpected(std::move(file.error())));
  // The nothrow form lets a lack of memory end as an Io error with ENOMEM instead of an exception.
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[download_buffer_bytes]);
  if (!buffer) {
    return DownloadOutcome(std::unexpected(PatchError(PatchError::Io{OsError::from_code(ENOMEM)})));
  }
  // The file's length with the prefix included; `progress` is given this total, not the bytes of
  // this response.
  std::uint64_t written = start;
  // Keeps what arrived for the next attempt.
  const auto paused = [&] {
    // The next attempt resumes from the file's length, so what that length covers is flushed
    // first.
    if (auto flushed = timed_flush(store, *file, partial); !flushed) {
      return DownloadOutcome(std::unexpected(std::move(flushed.error())));
    }
    return DownloadOutcome(Completion::NotComplete);
  };
  for (;;) {
    if (stop.stop_requested()) return paused();
    // Can't wrap: `start` never exceeds the size, and a read longer than what is missing leaves
    // the loop. With 10 bytes missing 11 are asked for; with none missing 1 is, and a read of 0
    // then marks the end.
    const std::uint64_t remaining = size - written;
    // One byte more than is missing, so a body longer than the signed size shows.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(download_buffer_bytes, remaining + 1));
    std::expected<std::size_t, OsError> n = [&] {
      install::AccountingTimer timer(accounting.network_wait_us, clock);
      return response.body.read(std::span(buffer.get(), wanted));
    }();
    if (!n && stop.stop_requested()) return paused();
    if (!n) return DownloadOutcome(std::unexpected(PatchError(PatchError::Network{std::move(n.error())})));
    if (*n > 0) {
      // Counts what was received, even bytes that are thrown away later.
      accounting.wire_bytes.fetch_add(*n, std::memory_order_relaxed);
      if (*n > remaining) {
        // Cut back what this response wrote; the caller starts over anyway,
        // but a partial file never holds bytes beyond the signed size.
        (void)file->close();
        auto reopened = open_for_writing(partial, clock);
        if (!reopened) return DownloadOutcome(std::unexpected(std::move(reopened.error())));
        if (auto cut = attach_fs_context(reopened->set_len(start), "truncate partial download", partial);
            !cut) {
          return DownloadOutcome(std::unexpected(std::move(cut.error())));
        }
        return DownloadOutcome(std::unexpected(PatchError(PatchError::Integrity{})));
      }
      if (auto w = attach_fs_context(file->write_all(std::string_view(buffer.get(), *n)),
                                     "write partial download", partial);
          !w) {
        return DownloadOutcome(std::unexpected(std::move(w.error())));
      }
      {
        // Fed only after the write succeeded, so the hash and the file cover the same bytes.
        install::AccountingTimer timer(accounting.hash_us, clock);
        received.feed(std::string_view(buffer.get(), *n));
      }
      written += *n;
      if (progress) progress(written);
      continue;
    }
    // A complete object is not flushed: it is checked against its SHA-256
    // before any use and applied and deleted moments later, and the staged
    // files it feeds are flushed when their group finishes. If the power
    // fails in between, the torn file fails its check and is fetched again.
    if (written < size) {
      // Reported as a network error, not as Integrity: the bytes so far may be good, so the file
      // stays and the next attempt goes on from it.
      return DownloadOutcome(std::unexpected(PatchError(PatchError::Network{
          OsError(platform::ErrorKind::UnexpectedEof, "release response ended before its signed size")})));
    }
    (void)file->close();
    // The bytes were hashed as they arrived; the file is read back only
    // when the digest could not be computed that way.
    std::expected<bool, PatchError> matches = false;
    // Prefix and stream together must add up to the whole object before the running digest counts.
    if (received.hash.ok() && received.length == size) {
      install::AccountingTimer timer(accounting.hash_us, clock);
      matches = received.hash.finish_hex() == sha256;
    } else {
      received.reset();
      matches = timed_verify(store, partial, size, sha256);
    }
    if (!matches) return DownloadOutcome(std::unexpected(std::move(matches.error())));
    if (*matches) return DownloadOutcome(Completion::Complete);
    received.reset();
    // Nothing tells which bytes are wrong, so none of them can serve as a prefix for resuming.
    if (auto removed = install::remove_file_if_present(partial, clock); !removed) {
      return DownloadOutcome(std::unexpected(std::move(removed.error())));
    }
    return DownloadOutcome(std::unexpected(PatchError(PatchError::Integrity{})));
  }
}

std::uint32_t random_jitter_ms() {
  std::array<std::byte, 2> bits{};
  // Without random bytes the retry simply waits the plain backoff.
  if (!platform::fill_random(bits)) return 0;
  const auto value = static_cast<std::uint32_t>(std::to_integer<unsigned>(bits[0]) << 8 |
                                                std::to_integer<unsigned>(bits[1]));
  // Gives 0 to 249, which keeps launchers that failed together from retrying at the same moment.
  return value % 250;
}

}  // namespace

std::expected<void, PatchError> check_free_space(const fs::path& path, std::uint64_t needed_bytes) {
  auto available = platform::available_space(path);
  if (!available) {
    return std::unexpected(
        PatchError(PatchError::Filesystem{"check free disk space", path, available.error()}));
  }
  // A twentieth of the need, but never less than the fixed minimum, which decides for small
  // downloads.
  const std::uint64_t headroom = std::max(needed_bytes / 20, min_free_space_headroom_bytes);
  // A sum too large for the type stays at its maximum and fails the check, where a wrapped one
  // would look small and pass.
  const std::uint64_t required = saturating_add(needed_bytes, headroom);
  if (*available < required) {
    return std::unexpected(PatchError(PatchError::InsufficientSpace{required, *available}));
  }
  return {};
}

// Accepts both header forms, a number of seconds such as "120" or a date. An unreadable value, a
// number out of range or a date that isn't in the future gives nothing, and the caller keeps its
// own delay.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, platform::WallTime now) {
  value = trim(value);
  std::string_view number = value;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (!number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) {
    constexpr auto max_seconds = static_cast<std::uint64_t>(std::chrono::seconds::max().count());
    std::uint64_t seconds = 0;
    for (char c : number) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying: seconds * 10 + digit stays within the maximum exactly when this
      // comparison is false.
      if (seconds > (max_seconds - digit) / 10) return std::nullopt;
      seconds = seconds * 10 + digit;
    }
    return std::chrono::seconds(static_cast<std::int64_t>(seconds));
  }
  auto date = parse_rfc2822(value);
  if (!date || *date <= now) return std::nullopt;
  // Rounded up, so 1.2 seconds become 2 and the wait doesn't end before the date.
  return std::chrono::ceil<std::chrono::seconds>(*date - now);
}

// Brings the partial file to the whole object in at most two rounds; the second comes only after a
// 416 to a resumed request.
DownloadOutcome download_partial_object(const install::InstallStore& store, std::string_view url,
                                        std::uint64_t size_bytes, std::string_view sha256,
                                        const fs::path& partial, const std::stop_token& stop,
                                        const LengthProgress& progress, std::string* kept) {
  platform::Clock& clock = store.clock();
  bool restarted = false;
  for (;;) {
    // Emptied in each round, because feeding only appends.
    if (kept != nullptr) kept->clear();
    if (stop.stop_requested()) return Completion::NotComplete;
    std::uint64_t length = file_length(partial, clock).value_or(0);
    // A file of full length is checked without a request. When it matches, `kept` stays empty and
    // the bytes are in the file alone.
    if (length == size_bytes) {
      auto matches = timed_verify(store, partial, size_bytes, sha256);
      if (!matches) return std::unexpected(std::move(matches.error()));
      if (*matches) return Completion::Complete;
    }
    // Reached with equal length only after a failed digest. Such a file, like one that is too
    // long, leaves nothing to resume.
    if (length >= size_bytes) {
      if (auto removed = install::remove_file_if_present(partial, clock); !removed) {
        return std::unexpected(std::move(removed.error()));
      }
      length = 0;
    }
    Received received{.kept = kept};
    if (length > 0) {
      install::AccountingTimer timer(store.accounting().hash_us, clock);
      // An unreadable prefix is no error: the length goes back to 0 and the request asks for the
      // whole object.
      if (!take_prefix(partial, length, received, clock)) received.reset();
    }
    PassResult result = [&] {
      install::AccountingTimer timer(store.accounting().download_us, clock);
      return request_and_stream(store, url, size_bytes, sha256, partial, received, restarted, stop, progress);
    }();
    if (std::holds_alternative<RestartWithoutRange>(result)) {
      restarted = true;
      continue;
    }
    DownloadOutcome outcome = std::get<DownloadOutcome>(std::move(result));
    // Unless the object is complete the copy is emptied, so a part is never taken for the whole.
    if (kept != nullptr && !(outcome && *outcome == Completion::Complete)) kept->clear();
    return outcome;
  }
}

DownloadOutcome fetch_object_with_retries(DownloadPool& pool, const DownloadJob& job, std::string* kept) {
  const install::InstallStore& store = pool.store();
  platform::Clock& clock = store.clock();
  if (auto space = check_free_space(store.root(), pool.space_needed()); !space) {
    return std::unexpected(std::move(space.error()));
  }
  // The job's name is also the expected SHA-256: it is passed as the digest below.
  auto partial = install::join_install_path(pool.folder(), job.name, clock);
  if (!partial) return std::unexpected(std::move(partial.error()));

  const std::stop_token stop = pool.stop_token();
  const LengthProgress grown = [&](std::uint64_t length) { pool.count_partial_length(job.name, length); };
  // Three separate budgets: resumes over the whole call, failures in a row without progress, and
  // one fresh start after a wrong digest.
  std::uint32_t resumes = 0;
  std::uint32_t transient_retries = 0;
  std::uint32_t corrupt_retries = 0;
  for (;;) {
    if (stop.stop_requested()) return Completion::NotComplete;
    const std::uint64_t length_before = file_length(*partial, clock).value_or(0);
    DownloadOutcome outcome =
        download_partial_object(store, job.url, job.size, job.name, *partial, stop, grown, kept);
    if (outcome) {
      // Also when it was found whole on disk without a byte streamed.
      if (*outcome == Completion::Complete) pool.count_partial_length(job.name, job.size);
      return outcome;
    }
    // Any error that arrives once a stop was requested counts as the stop and isn't retried.
    if (stop.stop_requested()) return Completion::NotComplete;
    const PatchError& error = outcome.error();

    Duration delay{};
    // A transfer cut off for staying below the minimum rate is a failed
    // attempt even when it brought some bytes: a trickling server must not
    // be resumed for ever. One that broke or fell silent after progress
    // resumes.
    const auto* network = error.get<PatchError::Network>();
    // Progress is read off the file. If the server sent the object from the start again, the
    // attempt counts only when the file ends up longer than before.
    const bool progressed = network != nullptr && network->error.kind() != platform::ErrorKind::TooSlow &&
                            resumes < max_resumes && [&] {
                              const auto length_after = file_length(*partial, clock);
                              return length_after && *length_after > length_before;
                            }();
    if (progressed) {
      ++resumes;
      // Progress clears the run of failures, so a long download with many breaks is limited by
      // max_resumes instead.
      transient_retries = 0;
      delay = resume_delay;
    } else if (error.is<PatchError::Network>() || error.is<PatchError::Http>()) {
      if (transient_retries >= max_transient_retries) return outcome;
      // The base is taken 1, 2, 4 times and so on, with up to 249 ms on top.
      delay = backoff_base * (1 << transient_retries) + std::chrono::milliseconds(random_jitter_ms());
      ++transient_retries;
      if (const auto* http = error.get<PatchError::Http>(); http != nullptr && http->retry_after) {
        // Seconds beyond the clock's range cannot be waited for.
        if (*http->retry_after > std::chrono::duration_cast<std::chrono::seconds>(Duration::max())) {
          return std::unexpected(PatchError(PatchError::InvalidState{}));
        }
        // The server's wish can lengthen the backoff but not shorten it.
        delay = std::max<Duration>(delay, *http->retry_after);
      }
    } else if (error.is<PatchError::Integrity>()) {
      if (corrupt_retries == 1) return outcome;
      corrupt_retries = 1;
      // After a body that was too long the file still holds its earlier prefix. Removing it makes
      // the next attempt start from 0 instead of building on the same bytes.
      if (auto removed = install::remove_file_if_present(*partial, clock); !removed) {
        return std::unexpected(std::move(removed.error()));
      }
    } else {
      // Other errors, such as a failed write or a wrong range, are returned at their first
      // occurrence.
      return outcome;
    }

    log_event(Level::Info, network_target, "retrying object")
        .field("object", job.name)
        .field("received_bytes", file_length(*partial, clock).value_or(0))
        .field("size", job.size)
        .field("resumes", resumes)
        .field("transient_retries", transient_retries)
        .field("corrupt_retries", corrupt_retries)
        .field("delay_ms", static_cast<std::uint64_t>(
                               std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));

    // Compared by subtraction, since adding the delay to the present time could itself overflow.
    if (delay > platform::SteadyTime::max() - clock.steady_now())
      return std::unexpected(PatchError(PatchError::InvalidState{}));
    // A stop cuts the wait short and ends the call without an error.
    if (!clock.sleep_for(delay, stop)) return Completion::NotComplete;
  }
}

}  // namespace tavrin::core::patch
