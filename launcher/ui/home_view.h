// What the home screen shows, computed from plain values: the boxes of the
// design canvas, the main window's proportion, the header's
// launcher-update notice, and the news and worlds panels. Every function is
// pure: same input, same output, no Qt, no I/O; texts are resolved in the
// current UI language. The QML binds to these results and draws them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/ui/launcher_state.h"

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

// ---- Header: the launcher's own update -------------------------------------

// round(clamp(progress, 0, 1) x 100), halves away from zero; not-a-number is 0.
int update_percent(double progress);

struct NoticeButton {
  std::string id;  // "launcher-download" or "launcher-restart"
  std::string label;
  bool enabled = false;
  bool operator==(const NoticeButton&) const = default;
};

struct UpdateNotice {
  std::string text;
  std::optional<NoticeButton> button;
  bool operator==(const UpdateNotice&) const = default;
};

// Nothing while Idle or Checking.
std::optional<UpdateNotice> update_notice(const LauncherUpdateView& update, const GamePanelView& game);

// ---- News panel ------------------------------------------------------------

struct NewsPanelView {
  std::optional<NewsArticle> featured;
  std::vector<NewsArticle> rows;  // the second and third articles
  std::string placeholder;        // shown in the featured box when there is no article
  bool notes_enabled = false;
  bool refresh_enabled = false;
  std::string refresh_label;
  std::string refresh_tooltip;  // the news status line
};

NewsPanelView news_panel(const LauncherState& state);

// ---- Worlds panel ----------------------------------------------------------

struct WorldCardView {
  std::string id;
  std::string name;
  std::string face;                // picture under images/
  std::optional<std::string> art;  // picture for the art slot
  std::string availability_word;
  std::string availability_icon;
  bool selected = false;
  std::string tag;  // "Selected" or a single space, so every card is as tall
  std::string tooltip;
  bool enabled = true;
  bool operator==(const WorldCardView&) const = default;
};

// Every world in list order; a save in flight disables the cards and shows
// no hover face.
std::vector<WorldCardView> world_cards(const LauncherState& state);

// The line in the card area: the worlds status line while the list is empty
// and no refresh runs, else nothing.
std::optional<std::string> worlds_placeholder(const LauncherState& state);

// Scene and character pictures, under images/.
std::string scene_picture(core::Scene scene);

}  // namespace tavrin::launcher::ui
