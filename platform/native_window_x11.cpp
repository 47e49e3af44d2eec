/*
 * Keeps the proportion on X11 by writing it into the window's WM_NORMAL_HINTS property, which the
 * window manager reads. prepare_native_window sets the hints and the background before the window
 * shows; on_native_window_event then watches for the property being rewritten and restores what
 * was lost. Both go through keep_aspect_in_hints, which reads the hints, merges the rules in and
 * writes only on a difference. That comparison is what stops a loop, because a write made here
 * comes back as a property event as well.
 */
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/native_window.h"

namespace tavrin::platform {

namespace {

// WM_NORMAL_HINTS: 18 numbers, in the order the window manager reads them.
constexpr std::size_t hint_count = 18;
// Positions count 32-bit numbers, not bytes. Each aspect takes two of them: 11 and 12 for the
// minimum, 13 and 14 for the maximum.
constexpr std::size_t flags_at = 0;
constexpr std::size_t min_width_at = 5;
constexpr std::size_t min_height_at = 6;
constexpr std::size_t min_aspect_at = 11;  // numerator, denominator
constexpr std::size_t max_aspect_at = 13;
// The window manager heeds the size and aspect fields only when their bit in the flags is set.
constexpr std::uint32_t min_size_flag = 1u << 4;
constexpr std::uint32_t aspect_flag = 1u << 7;

using Hints = std::array<std::uint32_t, hint_count>;

// Works on a copy, so the caller can compare the result with what it read. Applying it twice
// changes nothing more, which that comparison relies on.
Hints with_aspect(Hints hints, const SizingAspect& aspect) {
  hints[flags_at] |= min_size_flag | aspect_flag;
  // A larger minimum already in the hints stays: 1200 is kept against an aspect's 1024.
  hints[min_width_at] =
      std::max<std::uint32_t>(hints[min_width_at], static_cast<std::uint32_t>(aspect.minimum_width));
  hints[min_height_at] =
      std::max<std::uint32_t>(hints[min_height_at], static_cast<std::uint32_t>(aspect.minimum_height));
  // The same fraction as minimum and maximum leaves the window manager no other proportion to
  // choose.
  for (std::size_t at : {min_aspect_at, max_aspect_at}) {
    hints[at] = static_cast<std::uint32_t>(aspect.width);
    hints[at + 1] = static_cast<std::uint32_t>(aspect.height);
  }
  return hints;
}

std::expected<void, OsError> keep_aspect_in_hints(xcb_connection_t* x, xcb_window_t window,
                                                  const SizingAspect& aspect) {
  if (aspect.width <= 0 || aspect.height <= 0) {
    return std::unexpected(
        OsError(ErrorKind::InvalidInput, "a window proportion needs a width and a height"));
  }
  xcb_generic_error_t* error = nullptr;
  // Waits for the server's answer. xcb hands over the reply and the error as malloc'd memory, so
  // both are released with std::free.
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(
          x, xcb_get_property(x, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, hint_count),
          &error),
      &std::free);
  if (error != nullptr) {
    const int code = error->error_code;
    std::free(error);
    return std::unexpected(
        OsError(ErrorKind::NotFound,
                "the window's size hints could not be read (X error " + std::to_string(code) + ")"));
  }
  // A window without the property gets a reply of format 0; the hints then start as zeros and
  // carry only the fields set here.
  Hints hints{};
  if (reply && reply->format == 32) {
    // The length comes in bytes: 72 make the full 18 numbers. A shorter property leaves the rest
    // zero, and the cap keeps the copy inside the array.
    const int length = std::min<int>(xcb_get_property_value_length(reply.get()) / 4, hint_count);
    std::memcpy(hints.data(), xcb_get_property_value(reply.get()), static_cast<std::size_t>(length) * 4);
  }
  const Hints wanted = with_aspect(hints, aspect);
  if (wanted == hints) return {};  // already kept: writing again would only echo
  // Replaces the whole property, so the toolkit's other hints survive only because they were read
  // into `hints` first.
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                      hint_count, wanted.data());
  // xcb only queues the request; the flush sends it, and zero or less means the connection has
  // failed.
  if (xcb_flush(x) <= 0) return std::unexpected(OsError(ErrorKind::BrokenPipe, "the X display went away"));
  return {};
}

std::expected<void, OsError> give_background(xcb_connection_t* x, xcb_window_t window, std::uint32_t rgb) {
  // A 24-bit true-colour pixel is the colour itself.
  const std::uint32_t pixel = rgb & 0xFFFFFFu;
  // The checked form waits for the server's verdict, so an error such as an unknown window is
  // returned here and does not turn up later among the toolkit's events.
  xcb_generic_error_t* error =
      xcb_request_check(x, xcb_change_window_attributes_checked(x, window, XCB_CW_BACK_PIXEL, &pixel));
  if (error != nullptr) {
    const int code = error->error_code;
    std::free(error);
    return std::unexpected(OsError(ErrorKind::NotFound, "the window's background could not be set (X error " +
                                                            std::to_string(code) + ")"));
  }
  return {};
}

}  // namespace

bool window_system_answers() {
  // Connects to the display DISPLAY names; an unset or dead one fails here.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even on failure, so the error has to be asked for, and the
  // object is released either way.
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

std::expected<void, OsError> prepare_native_window(NativeWindow window, const NativeWindowRules& rules) {
  if (window.system != WindowSystem::X11 || window.id == 0) return {};
  auto* x = static_cast<xcb_connection_t*>(window.x11_connection);
  if (x == nullptr) return std::unexpected(OsError(ErrorKind::NotFound, "no connection to the X display"));
  const auto id = static_cast<xcb_window_t>(window.id);
  // Starts as success, which stands when there is no aspect. The background is set even if the
  // hints failed; the hints' error is then the one returned.
  std::expected<void, OsError> hints;
  if (rules.aspect) hints = keep_aspect_in_hints(x, id, *rules.aspect);
  auto background = give_background(x, id, rules.background);
  if (!hints) return hints;
  return background;
}

NativeEventOutcome on_native_window_event(NativeWindow window, const NativeWindowRules& rules,
                                          std::string_view event_type, void* message,
                                          std::intptr_t* /*result*/) {
  if (window.system != WindowSystem::X11 || window.x11_connection == nullptr || !rules.aspect ||
      event_type != "xcb_generic_event_t" || message == nullptr) {
    return NativeEventOutcome::Ignored;
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event sent by another client, so it is masked off before the type is
  // compared.
  if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) return NativeEventOutcome::Ignored;
  const auto* changed = static_cast<const xcb_property_notify_event_t*>(message);
  // A deleted property is passed over; only a newly written value leads to a check of the hints.
  if (changed->window != window.id || changed->atom != XCB_ATOM_WM_NORMAL_HINTS ||
      changed->state != XCB_PROPERTY_NEW_VALUE) {
    return NativeEventOutcome::Ignored;
  }
  // The toolkit wrote its hints anew; the window keeps its proportion. A
  // failure here leaves the program's own rule after the drag.
  return keep_aspect_in_hints(static_cast<xcb_connection_t*>(window.x11_connection), changed->window,
                              *rules.aspect)
             ? NativeEventOutcome::Seen
             : NativeEventOutcome::Ignored;
}

}  // namespace tavrin::platform
