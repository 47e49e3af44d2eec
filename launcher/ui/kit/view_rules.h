// The shared views' pure rules: the main window's proportion, the cells of
// tracked text, the tiles of a border edge and where a popup goes. No Qt, no
// I/O; view_kit.h and window_native.h hand them to QML and to the window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::launcher::ui {

struct WindowSize {
  double width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Keeps the main window at 1440 : 810 while the player drags an edge or a
// corner. `last_seen` is the observer's memory, updated in place. Gives the
// size to resize the content area to, or nothing when the window is left
// alone (maximized or full screen, or already within 1 pixel of the
// proportion). The side that changed more, relatively, leads; a tie (and the
// first call) lets the width lead.
std::optional<WindowSize> keep_window_aspect(WindowSize current, bool maximized_or_full_screen,
                                             std::optional<WindowSize>& last_seen);

// Tracked text is one cell per code point (not per byte or grapheme) so each
// can carry its own trailing gap; a space becomes a no-break space so a word
// gap keeps its width. Invalid UTF-8 bytes become U+FFFD cells.
std::vector<std::string> styled_text_cells(std::string_view text);

// A border edge tiled with a picture scaled to the edge's thickness and
// centred on the edge: tile i starts at offset + i x tile_length.
struct EdgeTiling {
  double tile_length = 0;
  double offset = 0;
  int count = 0;
  bool operator==(const EdgeTiling&) const = default;
};
EdgeTiling edge_tiling(double length, double thickness, double tile_length_px, double tile_thickness_px);

struct PopupPlace {
  double x = 0;
  double y = 0;
  bool operator==(const PopupPlace&) const = default;
};
// A box: a popup's area, the row that opens a submenu.
struct Box {
  double left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// Where a popup of `width` x `height` opened at (`x`, `y`) goes in `area`:
// at the point, moved left and up as far as it must to fit, never past the
// area's top-left corner.
PopupPlace place_popup(double x, double y, double width, double height, Box area);

// Space a popup menu keeps from each side of the window.
inline constexpr double menu_margin = 8;

// How wide a popup menu is: as wide as its widest row (`natural`), at least
// `minimum`, at most `maximum` and the area less its margins; a row longer
// than that is cut.
double menu_width(double natural, double minimum, double maximum, double area_width);

// Where a submenu of `width` x `height` goes in `area` beside the row that
// opened it: right of the row, or left of it when the right side has no
// room; level with the row, moved up as far as it must to fit.
PopupPlace place_submenu(Box row, double width, double height, Box area);

// The content position of a row that scrolls sideways after a turn of the
// mouse wheel: `wheel_x` and `wheel_y` in eighths of a degree (a notch is
// 120), the larger one counting, positive back towards the row's start;
// each notch moves `step`. Kept between the row's start and end.
double sideways_scroll(double position, double wheel_x, double wheel_y, double step, double content_width,
                       double view_width);

struct ItemPlace {
  double x = 0;
  double y = 0;
  bool operator==(const ItemPlace&) const = default;
};
// Where the items of a wrapping row go (their top-left corners): in order,
// as many to a line as fit in `line_width` with `gap` between them, each
// line centred and `line_height` + `gap` below the one before. An item
// wider than the line takes a line of its own and starts at its left end.
std::vector<ItemPlace> centred_wrap(const std::vector<double>& widths, double gap, double line_width,
                                    double line_height);

// The content position of a list `view_height` tall, now at `position`,
// that brings the span from `top` to `bottom` (content coordinates) into
// view, moving as little as it can; a span taller than the view shows its
// top. A view without height (not laid out yet) stays.
double scroll_into_view(double position, double view_height, double top, double bottom);

}  // namespace tavrin::launcher::ui
