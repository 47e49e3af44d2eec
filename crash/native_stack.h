// The calling thread's native stack as a short text for crash reports.
//
// Each line is the file name of the module holding a return address (no
// folder), "+0x" and the address's offset in that module in upper-case
// hexadecimal, then a line feed; an address outside any named module gives
// "unknown" and the absolute address. The first line is the capture's own
// frame, then its callers. At most ten lines, so a damaged stack cannot make
// the walk run away. Captures are serialised by a lock that the same thread
// may take again (a capture inside a capture does not wait).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::crash {

inline constexpr std::size_t max_stack_lines = 10;

std::string capture_native_stack();

// One line of the stack text: "module+0xOFFSET\n" ("unknown" for an empty
// module name). Invalid UTF-8 in the name becomes U+FFFD.
std::string stack_line(std::string_view module, std::uintptr_t offset);

}  // namespace tavrin::crash
