/*
 * Computes what the home screen draws from launcher state and plain numbers. The geometry
 * functions work out window and border sizes, while the notice, news and world functions choose
 * texts, pictures and enabled flags by state and resolve them in the current language. Nothing is
 * remembered between calls here; the one piece of memory, the last window size, belongs to the
 * caller of keep_window_aspect and is passed in each time.
 */
#include "launcher/ui/home_view.h"

#include <algorithm>
#include <cmath>

#include "platform/utf8.h"

namespace tavrin::launcher::ui {

using i18n::LocalizedText;
using i18n::resolve_localized_text;
using i18n::translate;

namespace {

// The home screen's design size, whose proportion the main window keeps.
constexpr double aspect_width = 1440.0;
constexpr double aspect_height = 810.0;
// In pixels, and both sides must be closer than this. A width of 1000 calls for a height of 562.5,
// which whole pixels cannot give; without slack such a window would be resized again and again.
constexpr double aspect_tolerance = 1.0;

}  // namespace

std::optional<WindowSize> keep_window_aspect(WindowSize current, bool maximized_or_full_screen,
                                             std::optional<WindowSize>& last_seen) {
  WindowSize previous = last_seen.value_or(current);
  // Stored before the maximized check, so the first size after restoring is compared with the
  // maximized one.
  last_seen = current;
  if (maximized_or_full_screen) return std::nullopt;
  double rw = std::abs(current.width / previous.width - 1);
  double rh = std::abs(current.height / previous.height - 1);
  // From 1440 x 810 to 1440 x 900 the width changes by 0 and the height by about 0.11, so the
  // height leads: the scale is 900 / 810 and the target 1600 x 900.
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
  // Remembering the target instead of the dragged size makes the resize it causes look like no
  // change, not like another drag.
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
      // The loop ends only because the decoder's length moves it forward, for invalid bytes as
      // well.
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
  // Written as negated comparisons so that not-a-number is refused too; a zero picture thickness
  // ends here as infinity or not-a-number.
  if (!(tile > 0) || !std::isfinite(tile) || !(length >= 0)) return {};
  // For length 100, thickness 10 and a 60 x 20 picture, a tile is 30 long and the centred one
  // starts at 35. The remainder 5, moved back one tile, gives offset -25, and ceil(3.33) + 2 = 6
  // tiles reach 155, past the end. On an edge shorter than a tile the remainder is negative, hence
  // the correction before the step back.
  double offset = std::fmod((length - tile) / 2, tile);
  if (offset < 0) offset += tile;
  offset -= tile;
  return {tile, offset, static_cast<int>(std::ceil(length / tile)) + 2};
}

int update_percent(double progress) {
  // Must come first: clamp lets not-a-number through, and converting that to int is undefined.
  // Otherwise 0.125 gives 12.5 and so 13.
  if (std::isnan(progress)) return 0;
  return static_cast<int>(std::round(std::clamp(progress, 0.0, 1.0) * 100.0));
}

std::optional<UpdateNotice> update_notice(const LauncherUpdateView& update, const GamePanelView& game) {
  using Kind = LauncherUpdateView::Kind;
  auto text = [&](const char* id) {
    return resolve_localized_text(LocalizedText(id).with_str_arg("version", update.version));
  };
  switch (update.kind) {
    case Kind::Idle:
    case Kind::Checking:
      return std::nullopt;
    case Kind::Available:
      return UpdateNotice{text("update-available"),
                          NoticeButton{"launcher-download", translate("update-download"), true}};
    case Kind::Downloading:
      return UpdateNotice{
          resolve_localized_text(
              LocalizedText("update-downloading")
                  .with_str_arg("version", update.version)
                  .with_u32_arg("percent", static_cast<std::uint32_t>(update_percent(update.progress)))),
          std::nullopt};
    case Kind::Ready: {
      NoticeButton restart{"launcher-restart", translate("update-restart"), false};
      // Running games are named first when both conditions hold. Either way the restart button
      // stays visible but disabled, and only falling past both checks enables it.
      if (game.running_instances > 0) return UpdateNotice{translate("update-close-games"), restart};
      if (game.run_in_progress) return UpdateNotice{translate("update-wait-game-update"), restart};
      restart.enabled = true;
      return UpdateNotice{text("update-ready"), restart};
    }
    case Kind::Applying:
      return UpdateNotice{text("update-installing"), std::nullopt};
    case Kind::Notice:
      return UpdateNotice{resolve_localized_text(update.notice), std::nullopt};
  }
  return std::nullopt;
}

NewsPanelView news_panel(const LauncherState& state) {
  NewsPanelView view;
  if (!state.news.empty()) {
    view.featured = state.news.front();
    // With five articles this takes indexes 1 and 2; with one article there are no rows.
    for (std::size_t i = 1; i < state.news.size() && i <= 2; ++i) view.rows.push_back(state.news[i]);
  } else {
    view.placeholder =
        state.feeds_busy ? translate("news-loading") : resolve_localized_text(state.news_status);
  }
  view.notes_enabled = state.game.game_release_configured && state.game.installed_version.has_value();
  // One configured feed, news or servers, is enough to offer a refresh.
  view.refresh_enabled = !state.feeds_busy && (state.news_configured || state.servers_configured);
  view.refresh_label = translate(state.feeds_busy ? "news-refreshing" : "news-refresh");
  view.refresh_tooltip = resolve_localized_text(state.news_status);
  return view;
}

namespace {

struct AvailabilityLook {
  const char* word;
  const char* icon;
};

AvailabilityLook availability_look(core::patch::Availability availability) {
  using core::patch::Availability;
  switch (availability) {
    case Availability::Online:
      return {"servers-online", "icons/status-online.png"};
    case Availability::Maintenance:
      return {"servers-maintenance", "icons/status-maintenance.png"};
    case Availability::Offline:
      return {"servers-offline", "icons/status-offline.png"};
    case Availability::Unknown:
      break;
  }
  // Unknown has its own word but shares the offline icon; a value outside the listed ones ends
  // here as well.
  return {"servers-unknown", "icons/status-offline.png"};
}

// Folds only ASCII capitals, so "EU-1" matches whatever the locale. The length check keeps the
// index inside both strings.
bool is_eu1(std::string_view name) {
  constexpr std::string_view eu1 = "eu-1";
  if (name.size() != eu1.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != eu1[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<WorldCardView> world_cards(const LauncherState& state) {
  std::vector<WorldCardView> cards;
  cards.reserve(state.worlds.size());
  for (const auto& world : state.worlds) {
    WorldCardView card;
    card.id = world.id;
    card.name = world.name;
    card.selected = world.id == state.preferences.selected_server;
    bool hovered = !state.save_in_flight && state.hovered_world == world.id;
    // Selection wins over hover, so pointing at the selected card does not change its face.
    card.face = card.selected ? "ui/server-card-selected.png"
                : hovered     ? "ui/server-card-hover.png"
                              : "ui/server-card-normal.png";
    if (is_eu1(world.name)) card.art = "servers/eu-1.png";
    AvailabilityLook look = availability_look(world.availability);
    card.availability_word = translate(look.word);
    card.availability_icon = look.icon;
    card.tag = card.selected ? translate("servers-selected") : " ";
    // Uses the availability word already translated above, so that must be set first.
    card.tooltip = resolve_localized_text(LocalizedText("servers-select-label")
                                              .with_str_arg("name", world.name)
                                              .with_str_arg("availability", card.availability_word)
                                              .with_message_arg("status", state.worlds_status));
    card.enabled = !state.save_in_flight;
    cards.push_back(std::move(card));
  }
  return cards;
}

std::optional<std::string> worlds_placeholder(const LauncherState& state) {
  // Worlds already in the list hide the status line, whatever it says.
  if (!state.worlds.empty() || state.feeds_busy) return std::nullopt;
  return resolve_localized_text(state.worlds_status);
}

std::string scene_picture(core::Scene scene) {
  // Every scene other than Moonlit gets the dusk picture.
  return scene == core::Scene::Moonlit ? "backgrounds/moonlit.png" : "backgrounds/dusk.png";
}

}  // namespace tavrin::launcher::ui
