// The build identifier of the running executable, which ties a crash report
// to the exact build (and its debug symbols) that crashed.
//
// On Linux it is the ELF GNU build-id note; programs that link this library
// are linked with --build-id=md5, so the note holds exactly 16 bytes. On
// Windows (twin to come) it is the GUID of the executable's CodeView record.
// Either way the text is 32 lower-case hexadecimal digits grouped 8-4-4-4-12,
// or "unknown" when there is no identifier. Computed once per process, at the
// first call, under a once-only initialisation; later calls return the kept
// text.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace tavrin::crash {

std::string executable_build_id();

// The 8-4-4-4-12 text of the first 16 bytes of the first GNU build-id note in
// an ELF note area whose entries are padded to `alignment` (4 or 8); none
// when the area holds no such note of at least 16 bytes or is malformed.
std::optional<std::string> build_id_from_elf_notes(std::span<const std::byte> notes, std::size_t alignment);

}  // namespace tavrin::crash
