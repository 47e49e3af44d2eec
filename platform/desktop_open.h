// Handing an address or a folder to the desktop: the player's browser for a
// web address, the file manager for a folder (POSIX, and the Windows twin
// desktop_open_win.cpp).
//
// Guarantees:
// - The program that opens it gets no descriptor or handle of ours: here it
//   is started through Process::start (its standard streams connected to
//   nothing, nothing else inherited); Windows' shell starts it without
//   inheriting handles.
// - It never waits for the browser or file manager: here the desktop's
//   opener (xdg-open, found along PATH) runs in the background of a shell
//   that ends at once, so an opener that lives as long as the browser it
//   started leaves no child of ours behind.
// - NotFound when the desktop has no opener; a target that could be read as
//   an option (a leading "-") is refused with InvalidInput. Error texts never
//   repeat the target (an address may carry a sign-in's state).
// Not guaranteed: that the opener then succeeds; it reports to no one.
#pragma once

#include <expected>
#include <string>

#include "platform/os_error.h"

namespace tavrin::platform {

// `target` is an address ("https://...") or an absolute folder path, UTF-8.
std::expected<void, OsError> open_with_desktop(const std::string& target);

}  // namespace tavrin::platform
