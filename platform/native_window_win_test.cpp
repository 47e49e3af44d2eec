#include <gtest/gtest.h>
#include <windows.h>

#include "platform/native_window.h"

namespace tavrin::platform {
namespace {

// A real framed window whose content is 640 x 360 (small enough for any
// screen, Wine's without a display too), as the sizing messages of a drag
// reach the launcher's window procedure. Message-only, so it needs no display.
class SizedWindow {
 public:
  SizedWindow() {
    RECT outer{0, 0, 640, 360};
    ::AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    hwnd_ = ::CreateWindowExW(0, L"STATIC", L"sizing", WS_OVERLAPPEDWINDOW, 100, 100,
                              outer.right - outer.left, outer.bottom - outer.top, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  }
  ~SizedWindow() {
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  }
  HWND hwnd() const { return hwnd_; }
  NativeWindow native() const { return {WindowSystem::Windows, reinterpret_cast<std::uintptr_t>(hwnd_)}; }

 private:
  HWND hwnd_ = nullptr;
};

const NativeWindowRules rules{SizingAspect{1440, 810, 320, 180}, 0x090C10};

TEST(NativeWindowWin, ASizingMessageKeepsTheContentsProportion) {
  SizedWindow window;
  ASSERT_NE(window.hwnd(), nullptr);
  RECT outer{};
  RECT client{};
  ASSERT_TRUE(::GetWindowRect(window.hwnd(), &outer));
  ASSERT_TRUE(::GetClientRect(window.hwnd(), &client));
  const long frame_height = (outer.bottom - outer.top) - client.bottom;

  // The right edge dragged 160 pixels out: the bottom follows.
  RECT dragged = outer;
  dragged.right += 160;
  MSG message{window.hwnd(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&dragged), 0, {}};
  std::intptr_t result = 0;
  EXPECT_EQ(on_native_window_event(window.native(), rules, "windows_generic_MSG", &message, &result),
            NativeEventOutcome::Answered);
  EXPECT_EQ(result, TRUE);
  EXPECT_EQ(dragged.right, outer.right + 160);
  EXPECT_EQ(dragged.top, outer.top);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(dragged.bottom - dragged.top - frame_height, 450);

  MSG ended{window.hwnd(), WM_EXITSIZEMOVE, 0, 0, 0, {}};
  EXPECT_EQ(on_native_window_event(window.native(), rules, "windows_generic_MSG", &ended, &result),
            NativeEventOutcome::DragEnded);
  // Another window's drag is not this one's.
  NativeWindow other{WindowSystem::Windows, window.native().id + 1};
  EXPECT_EQ(on_native_window_event(other, rules, "windows_generic_MSG", &message, &result),
            NativeEventOutcome::Ignored);
  // A window without a proportion (a secondary window) takes the drag as it is.
  RECT free = outer;
  free.right += 160;
  MSG sizing_free{window.hwnd(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&free), 0, {}};
  EXPECT_EQ(on_native_window_event(window.native(), {.background = 0x090C10}, "windows_generic_MSG",
                                   &sizing_free, &result),
            NativeEventOutcome::Ignored);
  EXPECT_EQ(free.bottom, outer.bottom);
}

}  // namespace
}  // namespace tavrin::platform
