/*
 * Works out sizes and positions from plain numbers, plus the splitting of text into cells. The
 * functions keep no state of their own; the window rule alone remembers something between calls,
 * in an optional that its caller owns. The submenu rule picks a side and leaves the final fitting
 * to the popup rule. Several checks are written to turn away zero, infinite or NaN input before it
 * reaches a result.
 */
#include "launcher/ui/kit/view_rules.h"

#include <algorithm>
#include <cmath>

#include "platform/utf8.h"

namespace tavrin::launcher::ui {

namespace {

// The home screen's design size, whose proportion the main window keeps.
constexpr double aspect_width = 1440.0;
constexpr double aspect_height = 810.0;
constexpr double aspect_tolerance = 1.0;

}  // namespace

std::optional<WindowSize> keep_window_aspect(WindowSize current, bool maximized_or_full_screen,
                                             std::optional<WindowSize>& last_seen) {
  // Without a remembered size both relative changes come out as 0, and the tie lets the width
  // lead.
  WindowSize previous = last_seen.value_or(current);
  // Stored before the early returns, so a maximized size is remembered too: 1500 x 1200 after a
  // maximized 1920 x 1200 counts as a change of width only and gives 1500 x 843.75.
  last_seen = current;
  if (maximized_or_full_screen) return std::nullopt;
  double rw = std::abs(current.width / previous.width - 1);
  double rh = std::abs(current.height / previous.height - 1);
  double scale = rh > rw ? current.height / aspect_height : current.width / aspect_width;
  WindowSize target{aspect_width * scale, aspect_height * scale};
  if (!std::isfinite(target.width) || !std::isfinite(target.height) || target.width <= 0 ||
      target.height <= 0) {
    return std::nullopt;  // a degenerate size has no proportion to restore
  }
  if (std::abs(target.width - current.width) < aspect_tolerance &&
      std::abs(target.height - current.height) < aspect_tolerance) {
    return std::nullopt;
  }
  // Remembers the size asked for, so the resize event that the correction raises is measured
  // against it and shows almost no change.
  last_seen = target;
  return target;
}

std::vector<std::string> styled_text_cells(std::string_view text) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  while (at < text.size()) {
    auto decoded = platform::decode_utf8(text, at);
    if (!decoded) {
      cells.emplace_back(platform::replacement_character_utf8);
      // Skips the bytes the decoder reports as bad; this length must be at least 1 or the loop
      // would not end.
      at += decoded.error().length;
    } else if (decoded->code_point == U' ') {
      cells.emplace_back("\xC2\xA0");
      at += decoded->length;
    } else {
      cells.emplace_back(text.substr(at, decoded->length));
      at += decoded->length;
    }
  }
  return cells;
}

EdgeTiling edge_tiling(double length, double thickness, double tile_length_px, double tile_thickness_px) {
  double tile = tile_length_px * thickness / tile_thickness_px;
  // The negated comparisons also reject NaN. A zero edge thickness gives a zero tile, and a zero
  // picture thickness an infinite or NaN one; both yield no tiles.
  if (!(tile > 0) || !std::isfinite(tile) || !(length >= 0)) return {};
  // Steps back from the centred tile by whole tiles to a start at or before 0. An edge of 1340
  // with tiles of 58.96 centres one at 640.52; the remainder 50.92 less one tile gives -8.04.
  double offset = std::fmod((length - tile) / 2, tile);
  if (offset < 0) offset += tile;
  offset -= tile;
  // The two extra tiles make up for the start before the edge: 1340 / 58.96 rounds up to 23, so 25
  // are laid.
  return {tile, offset, static_cast<int>(std::ceil(length / tile)) + 2};
}

PopupPlace place_popup(double x, double y, double width, double height, Box area) {
  // The outer max wins, so a popup larger than the area lines up with its left or top side and
  // overflows at the other end.
  return {std::max(area.left, std::min(x, area.left + area.width - width)),
          std::max(area.top, std::min(y, area.top + area.height - height))};
}

double menu_width(double natural, double minimum, double maximum, double area_width) {
  const double widest = std::min(maximum, area_width - 2 * menu_margin);
  // The minimum is applied last and wins even over the area: natural 400, minimum 260 and an area
  // of 200 give 260, not 184.
  return std::max(minimum, std::min(natural, widest));
}

PopupPlace place_submenu(Box row, double width, double height, Box area) {
  const double right = row.left + row.width;
  double x = right;
  // Flips only if the left side has room; otherwise x stays on the right and place_popup pushes it
  // back inside.
  if (right + width > area.left + area.width && row.left - width >= area.left) x = row.left - width;
  return place_popup(x, row.top, width, height, area);
}

double sideways_scroll(double position, double wheel_x, double wheel_y, double step, double content_width,
                       double view_width) {
  constexpr double notch = 120;
  const double turn = std::abs(wheel_x) > std::abs(wheel_y) ? wheel_x : wheel_y;
  // Never below 0, because std::clamp needs its upper bound to be no less than its lower one.
  const double end = std::max(0.0, content_width - view_width);
  // Turning down is negative and moves forward: -120 with a step of 140 adds 140.
  const double moved = position - turn / notch * step;
  if (!std::isfinite(moved)) return std::clamp(position, 0.0, end);
  return std::clamp(moved, 0.0, end);
}

std::vector<ItemPlace> centred_wrap(const std::vector<double>& widths, double gap, double line_width,
                                    double line_height) {
  std::vector<ItemPlace> places(widths.size());
  std::size_t first = 0;
  double y = 0;
  while (first < widths.size()) {
    // The line takes items while they fit; the first one always.
    std::size_t end = first + 1;
    double used = widths[first];
    while (end < widths.size() && used + gap + widths[end] <= line_width) used += gap + widths[end++];
    // An item wider than the line would give a negative start, so it is held at 0.
    double x = std::max(0.0, (line_width - used) / 2);
    for (std::size_t i = first; i < end; ++i) {
      places[i] = {x, y};
      x += widths[i] + gap;
    }
    first = end;
    y += line_height + gap;
  }
  return places;
}

double scroll_into_view(double position, double view_height, double top, double bottom) {
  if (!(view_height > 0)) return position;
  // The top wins when the span cannot fit, since showing the bottom would hide its beginning.
  if (bottom - top > view_height || top < position) return top;
  if (bottom > position + view_height) return bottom - view_height;
  return position;
}

}  // namespace tavrin::launcher::ui
