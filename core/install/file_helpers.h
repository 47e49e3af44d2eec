// The few whole-file helpers the installation folder needs: a read with a
// byte limit, an all-or-nothing write, and a size-and-SHA-256 check.
//
// Every operation follows the file retry rule (core/file_retry.h) and reports
// a failure as PatchError::Filesystem with a fixed operation text and the path.
// The download pipeline brings its own verified-file helpers with the same
// contracts; these then fold into them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/install_errors.h"
#include "platform/clock.h"

namespace tavrin::core::install {

// The whole file, at most `limit_bytes` long ("open file", "read file"). A
// longer file is PatchError::InvalidState; only limit + 1 bytes are ever read.
std::expected<std::string, PatchError> read_file_limited(const std::filesystem::path& path,
                                                         std::uint64_t limit_bytes,
                                                         platform::Sleeper& sleeper = platform::real_clock());

// Replaces the file with exactly `bytes`, or leaves it as it was: a temporary
// ".tmp" file beside it ("create temporary file"), written ("write temporary
// file"), flushed ("flush temporary file") and moved over the target, which
// flushes the folder too. No temporary file is left behind. A path without a
// parent folder is PatchError::UnsafePath.
std::expected<void, PatchError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                  platform::Sleeper& sleeper = platform::real_clock());

// True when the path is a regular file of exactly `size_bytes` bytes whose
// SHA-256, in lower-case hexadecimal, is `sha256`; false when the file is
// missing or differs. A folder or a link is PatchError::UnsafePath.
std::expected<bool, PatchError> verify_file_digest(const std::filesystem::path& path,
                                                   std::uint64_t size_bytes, std::string_view sha256,
                                                   platform::Sleeper& sleeper = platform::real_clock());

}  // namespace tavrin::core::install
