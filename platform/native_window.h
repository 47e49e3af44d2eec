// A launcher window as the window system sees it, for what only the window
// system can do in time:
//
// - The main window's content keeps one proportion while the player drags its
//   edges or corners, kept by the window system itself during the drag, so
//   the window never shows a size of another proportion that the program must
//   correct afterwards. X11 (native_window_x11.cpp): the window's size hints
//   (WM_NORMAL_HINTS) carry the proportion as their minimum and maximum
//   aspect, and the minimum size; the window manager keeps them while it
//   resizes. The toolkit writes the hints anew whenever the window's geometry
//   changes; hints written without the aspect get it back when the change is
//   reported. Windows (native_window_win.cpp): the sizing message's rectangle
//   is adjusted before the system applies it (keep_aspect_while_sizing), and
//   the end of a drag is reported.
// - The window shows its background colour from the moment it appears, not
//   the black (or whatever lay under it) of a window not yet drawn: X11 gives
//   the window that background, which the server paints itself; Windows
//   answers the erase message with it.
//
// What this does not do: a window manager may round (an X11 manager keeps the
// proportion within a pixel), and a maximised or full-screen window takes
// whatever size the system gives it; the program applies its own rule once a
// drag ends. Every call runs on the thread that owns the window.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "platform/os_error.h"

namespace tavrin::platform {

// Whether the window system answers now, so that a window could show: X11
// connects to the display the environment names; Windows always has one.
bool window_system_answers();

// The proportion and the smallest size of the window's content, in the window
// system's pixels. The minimum is expected to have the proportion.
struct SizingAspect {
  int width = 0;
  int height = 0;
  int minimum_width = 0;
  int minimum_height = 0;
};

// A rectangle in the window system's pixels; right and bottom are exclusive.
struct SizingRect {
  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
  long width() const { return right - left; }
  long height() const { return bottom - top; }
  bool operator==(const SizingRect&) const = default;
};

// The edge or corner under the pointer.
enum class SizingEdge { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// The rectangle the pointer asks for (`dragged`, the window's outer bounds),
// adjusted so that the content keeps `aspect`. `frame_width` and
// `frame_height` are what the window's frame adds around the content. The
// dragged side leads; at a corner the side that changed more, relative to the
// `current` bounds, leads (the width when both changed alike). The edges
// opposite the pointer stay where they are. Never below the minimum.
SizingRect keep_aspect_while_sizing(SizingRect dragged, SizingRect current, SizingEdge edge,
                                    const SizingAspect& aspect, long frame_width, long frame_height);

enum class WindowSystem { X11, Windows, Other };

struct NativeWindow {
  WindowSystem system = WindowSystem::Other;
  std::uintptr_t id = 0;  // the X11 window id or the HWND
  // X11: the toolkit's own connection to the display (an xcb_connection_t),
  // so that requests reach the server in order with the toolkit's.
  void* x11_connection = nullptr;
};

// What the window system keeps for the window: a window without an aspect
// (a secondary window) is sized freely.
struct NativeWindowRules {
  std::optional<SizingAspect> aspect;
  std::uint32_t background = 0;  // 0xRRGGBB
};

// Hands the rules to the window system once the native window exists, before
// it shows. X11: the aspect and the minimum, when there is an aspect, are
// written into the window's size hints (the toolkit's other hints kept) and
// the window takes the background. Windows and other systems: nothing to
// write (the messages carry the rules).
std::expected<void, OsError> prepare_native_window(NativeWindow window, const NativeWindowRules& rules);

enum class NativeEventOutcome {
  Ignored,    // not about these rules or this window
  Answered,   // handled here; the native result is set (Windows) and the
              // event goes no further
  Seen,       // acted on, and the toolkit still takes the event
  DragEnded,  // the player let go of the window's edge (Windows only)
};

// One native event of the window system, as the toolkit received it:
// `event_type` names its kind ("xcb_generic_event_t", "windows_generic_MSG").
// X11: the window's size hints rewritten without the aspect get it back.
// Windows: the sizing message's rectangle is adjusted (with an aspect), the
// erase message paints the background; the end of a sizing or moving loop is
// reported.
NativeEventOutcome on_native_window_event(NativeWindow window, const NativeWindowRules& rules,
                                          std::string_view event_type, void* message, std::intptr_t* result);

}  // namespace tavrin::platform
