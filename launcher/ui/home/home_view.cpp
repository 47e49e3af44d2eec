/*
 * Turns launcher state into the values the home screen draws: update_notice picks the header's
 * text and button, news_panel splits the articles, world_cards dresses each listed world. The
 * functions keep nothing between calls and change nothing they are given, so a new picture comes
 * from calling them again with new state. Texts leave here already resolved, which means that a
 * change of UI language shows only after another call. Picture names are relative paths chosen
 * here by plain comparisons.
 */
#include "launcher/ui/home/home_view.h"

#include <algorithm>
#include <cmath>

namespace tavrin::launcher::ui {

using i18n::LocalizedText;
using i18n::resolve_localized_text;
using i18n::translate;

int update_percent(double progress) {
  // This test has to come first: std::clamp hands a NaN back unchanged, and converting NaN to int
  // is undefined. Clamping before the cast also bounds the result to 0..100, so 1.7 gives 100 and
  // 0.125 gives 12.5, rounded to 13.
  if (std::isnan(progress)) return 0;
  return static_cast<int>(std::round(std::clamp(progress, 0.0, 1.0) * 100.0));
}

std::optional<UpdateNotice> update_notice(const LauncherUpdateView& update, const GamePanelView& game) {
  using Kind = LauncherUpdateView::Kind;
  // Serves the messages whose only argument is the version; the download text also needs a
  // percentage and is built separately.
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
    // The restart button is present in all three outcomes and starts disabled, so both early
    // returns keep it greyed out. Running games are checked before a game update, so when both
    // hold the text asks for the games to be closed.
    case Kind::Ready: {
      NoticeButton restart{"launcher-restart", translate("update-restart"), false};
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
    // Index 0 is already the featured article, so rows take indexes 1 and 2 at most. With two
    // articles there is one row; with four the last is dropped.
    for (std::size_t i = 1; i < state.news.size() && i <= 2; ++i) view.rows.push_back(state.news[i]);
  } else {
    view.placeholder =
        state.feeds_busy ? translate("news-loading") : resolve_localized_text(state.news_status);
  }
  view.notes_enabled = state.game.game_release_configured && state.game.installed_version.has_value();
  // One configured feed of the two is enough, since the same refresh button stands for news and
  // worlds.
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
  // Unknown shares the offline icon but keeps its own word. A value outside the enumerators also
  // ends up here, so the function returns a look for any input.
  return {"servers-unknown", "icons/status-offline.png"};
}

// Compares the whole name, ignoring case for ASCII letters only and without consulting the locale.
// "Eu-1" matches; "eu-10" already fails on length.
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
    // Hover is ignored during a save, and below selection wins over hover, so a selected card
    // keeps its face under the pointer.
    bool hovered = !state.save_in_flight && state.hovered_world == world.id;
    card.face = card.selected ? "ui/server-card-selected.png"
                : hovered     ? "ui/server-card-hover.png"
                              : "ui/server-card-normal.png";
    if (is_eu1(world.name)) card.art = "servers/eu-1.png";
    AvailabilityLook look = availability_look(world.availability);
    card.availability_word = translate(look.word);
    card.availability_icon = look.icon;
    card.tag = card.selected ? translate("servers-selected") : " ";
    // Reuses the translated availability word, so it must be built after that field is set. The
    // worlds status goes in as a message of its own and is resolved along with the outer text.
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
  if (!state.worlds.empty() || state.feeds_busy) return std::nullopt;
  return resolve_localized_text(state.worlds_status);
}

std::string scene_picture(core::Scene scene) {
  // Any scene other than Moonlit gets the dusk picture.
  return scene == core::Scene::Moonlit ? "backgrounds/moonlit.png" : "backgrounds/dusk.png";
}

}  // namespace tavrin::launcher::ui
