/*
 * Carries out the window rules on Windows by answering messages. An event of another system, kind
 * or window is dropped first; then the end of a sizing or moving loop is reported, an erase is
 * painted in the background colour, and a sizing message has its rectangle rewritten in place.
 * Nothing is stored between calls: the rules come in with each one, and the frame is measured
 * anew.
 */
#include <windows.h>

#include <optional>
#include <utility>

#include "platform/native_window.h"

namespace tavrin::platform {

namespace {

// The wParam of WM_SIZING: which edge or corner the pointer holds.
std::optional<SizingEdge> sizing_edge(WPARAM code) {
  constexpr std::pair<WPARAM, SizingEdge> edges[] = {
      {WMSZ_LEFT, SizingEdge::Left},
      {WMSZ_RIGHT, SizingEdge::Right},
      {WMSZ_TOP, SizingEdge::Top},
      {WMSZ_BOTTOM, SizingEdge::Bottom},
      {WMSZ_TOPLEFT, SizingEdge::TopLeft},
      {WMSZ_TOPRIGHT, SizingEdge::TopRight},
      {WMSZ_BOTTOMLEFT, SizingEdge::BottomLeft},
      {WMSZ_BOTTOMRIGHT, SizingEdge::BottomRight},
  };
  for (const auto& [wmsz, edge] : edges) {
    if (wmsz == code) return edge;
  }
  // A code outside the table gives no edge, and the caller then leaves the rectangle alone.
  return std::nullopt;
}

SizingRect from_rect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

bool window_system_answers() { return true; }

// Nothing to write: the messages carry the rules.
std::expected<void, OsError> prepare_native_window(NativeWindow, const NativeWindowRules&) { return {}; }

NativeEventOutcome on_native_window_event(NativeWindow window, const NativeWindowRules& rules,
                                          std::string_view event_type, void* message, std::intptr_t* result) {
  if (window.system != WindowSystem::Windows || message == nullptr ||
      (event_type != "windows_generic_MSG" && event_type != "windows_dispatcher_MSG")) {
    return NativeEventOutcome::Ignored;
  }
  const MSG* msg = static_cast<const MSG*>(message);
  if (reinterpret_cast<std::uintptr_t>(msg->hwnd) != window.id) return NativeEventOutcome::Ignored;
  // Comes before the check for an aspect, so a freely sized window reports the end of its drag
  // too.
  if (msg->message == WM_EXITSIZEMOVE) return NativeEventOutcome::DragEnded;
  // For this message wParam is the device context to paint in.
  if (msg->message == WM_ERASEBKGND && msg->wParam != 0) {
    // Until the first frame is drawn, and behind every resize, the window
    // shows its background colour.
    RECT client{};
    if (!::GetClientRect(msg->hwnd, &client)) return NativeEventOutcome::Ignored;
    const std::uint32_t rgb = rules.background;
    // RGB packs red into the lowest byte, the reverse of 0xRRGGBB, so the colour is taken apart
    // first: 0x090C10 gives 9, 12 and 16.
    HBRUSH brush = ::CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    if (brush == nullptr) return NativeEventOutcome::Ignored;
    ::FillRect(reinterpret_cast<HDC>(msg->wParam), &client, brush);
    ::DeleteObject(brush);
    // Nonzero tells the system that the background has been erased.
    if (result != nullptr) *result = 1;
    return NativeEventOutcome::Answered;
  }
  if (msg->message != WM_SIZING || msg->lParam == 0 || !rules.aspect) return NativeEventOutcome::Ignored;
  const std::optional<SizingEdge> edge = sizing_edge(msg->wParam);
  if (!edge) return NativeEventOutcome::Ignored;
  // The dragged rectangle is the window's outer one; the content is what
  // keeps the proportion, so the frame's own size is taken off first.
  RECT outer{};
  RECT client{};
  // The system has not applied this step of the drag yet, so `outer` is still the window's present
  // size and also serves as the bounds that changes are measured against.
  if (!::GetWindowRect(msg->hwnd, &outer) || !::GetClientRect(msg->hwnd, &client)) {
    return NativeEventOutcome::Ignored;
  }
  const long frame_width = (outer.right - outer.left) - (client.right - client.left);
  const long frame_height = (outer.bottom - outer.top) - (client.bottom - client.top);
  auto* dragged = reinterpret_cast<RECT*>(msg->lParam);
  const SizingRect kept = keep_aspect_while_sizing(from_rect(*dragged), from_rect(outer), *edge,
                                                   *rules.aspect, frame_width, frame_height);
  // lParam points to the system's own rectangle: what is written here is the size the window
  // takes.
  dragged->left = kept.left;
  dragged->top = kept.top;
  dragged->right = kept.right;
  dragged->bottom = kept.bottom;
  if (result != nullptr) *result = TRUE;
  return NativeEventOutcome::Answered;
}

}  // namespace tavrin::platform
