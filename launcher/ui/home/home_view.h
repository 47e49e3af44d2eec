// What the home screen shows, computed from plain values: the header's
// launcher-update notice, and the news and worlds panels. Every function is
// pure: same input, same output, no Qt, no I/O; texts are resolved in the
// current UI language. The QML binds to these results and draws them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/ui/home/launcher_state.h"

namespace tavrin::launcher::ui {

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
