/*
 * Turns the rectangle of a drag into one whose content has the wanted proportion. The frame is
 * taken off first, the leading side sets the other through the ratio, the minimum raises both
 * where needed, and the frame is added back. The edge or corner then decides which sides of the
 * rectangle move. It is arithmetic on its arguments alone, with no system calls and no state.
 */
#include "platform/native_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavrin::platform {

namespace {

bool moves_left(SizingEdge edge) {
  return edge == SizingEdge::Left || edge == SizingEdge::TopLeft || edge == SizingEdge::BottomLeft;
}

bool moves_top(SizingEdge edge) {
  return edge == SizingEdge::Top || edge == SizingEdge::TopLeft || edge == SizingEdge::TopRight;
}

bool width_leads(SizingEdge edge, double width, double height, double current_width, double current_height) {
  switch (edge) {
    case SizingEdge::Left:
    case SizingEdge::Right:
      return true;
    case SizingEdge::Top:
    case SizingEdge::Bottom:
      return false;
    default:
      break;
  }
  // Without a current content size there is nothing to divide by, so the width leads.
  if (current_width <= 0 || current_height <= 0) return true;
  // From 1440 x 810 to 1450 x 910 the width changes by 0.7% and the height by 12.3%, so the height
  // leads.
  return std::abs(height / current_height - 1) <= std::abs(width / current_width - 1);
}

}  // namespace

SizingRect keep_aspect_while_sizing(SizingRect dragged, SizingRect current, SizingEdge edge,
                                    const SizingAspect& aspect, long frame_width, long frame_height) {
  if (aspect.width <= 0 || aspect.height <= 0) return dragged;
  const double ratio = static_cast<double>(aspect.width) / aspect.height;
  const double width = static_cast<double>(dragged.width() - frame_width);
  const double height = static_cast<double>(dragged.height() - frame_height);
  double content_width = 0;
  double content_height = 0;
  if (width_leads(edge, width, height, static_cast<double>(current.width() - frame_width),
                  static_cast<double>(current.height() - frame_height))) {
    content_width = std::max(width, static_cast<double>(aspect.minimum_width));
    content_height = content_width / ratio;
  } else {
    content_height = std::max(height, static_cast<double>(aspect.minimum_height));
    content_width = content_height * ratio;
  }
  // Both sides at least the minimum, the proportion kept.
  if (content_height < aspect.minimum_height) {
    // Reached when the minimum lacks the proportion: at 16:9 with a minimum of 1000 x 720, a width
    // of 1000 gives 562.5, so the height becomes 720 and the width 1280.
    content_height = aspect.minimum_height;
    content_width = content_height * ratio;
  }
  // Raising the width raises the height with it, so the minimum height met above still holds.
  if (content_width < aspect.minimum_width) {
    content_width = aspect.minimum_width;
    content_height = content_width / ratio;
  }
  const long outer_width = std::lround(content_width) + frame_width;
  const long outer_height = std::lround(content_height) + frame_height;
  SizingRect adjusted = dragged;
  if (moves_left(edge)) {
    adjusted.left = dragged.right - outer_width;
  } else {
    adjusted.right = dragged.left + outer_width;
  }
  if (moves_top(edge)) {
    adjusted.top = dragged.bottom - outer_height;
  } else {
    adjusted.bottom = dragged.top + outer_height;
  }
  return adjusted;
}

}  // namespace tavrin::platform
