/*
 * Fetches the world list, the news and the patch notes for the home screen. Each fetch is a job
 * given to home_.run: the job works on captured copies and returns a Completion, and only the
 * completion changes home_.state, saves preferences or opens a window. feeds_busy spans a refresh
 * from its start to its completion, and patch notes run independently of it.
 */
#include "launcher/ui/home/feeds_loader.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/display_text.h"
#include "core/net/http_fetch.h"
#include "core/net/release_http.h"
#include "core/patch/notes_and_servers.h"
#include "launcher/i18n/error_messages.h"
#include "launcher/ui/home/home_behaviour.h"

namespace tavrin::launcher::ui {

using i18n::LocalizedText;

namespace {

// The first alternative of FeedPart, so a default-made part holds it. A feed without an address
// keeps it, matches neither get_if in the completion and leaves its list and status alone.
struct NotConfigured {};

template <typename T>
using FeedPart = std::variant<NotConfigured, std::vector<T>, core::ServiceError>;

template <typename T>
FeedPart<T> to_part(std::expected<std::vector<T>, core::ServiceError> fetched) {
  if (fetched) return std::move(*fetched);
  return std::move(fetched.error());
}

// When the client cannot be made, only client_failed is set and both parts stay NotConfigured. The
// reason then goes to the general status message instead of the two panels.
struct FeedsResult {
  std::optional<platform::OsError> client_failed;
  FeedPart<core::patch::Server> servers;
  FeedPart<core::Article> news;
};

// The feeds' words are drawn as they are, each on one line of its own.
NewsEntry news_entry(const core::Article& article) {
  return NewsEntry{core::one_line_text(article.title), core::one_line_text(article.summary),
                   core::one_line_text(article.category), article.url.serialize(),
                   article.image_url ? std::optional(article.image_url->serialize()) : std::nullopt};
}

}  // namespace

void FeedsLoader::refresh_feeds() {
  auto& state = home_.state;
  const auto endpoints = state.services;
  // One configured address is enough to go on; the other feed is then skipped.
  if (state.feeds_busy || (!endpoints.servers_url && !endpoints.news_url)) return;
  state.feeds_busy = true;
  home_.run([this, make_client = home_.ports.make_http_client, servers_url = endpoints.servers_url,
             news_url = endpoints.news_url, stop = home_.stop_token()]() -> Completion {
    // Shared with the returned completion, which reads it after the job has ended.
    auto result = std::make_shared<FeedsResult>();
    auto client = make_client();
    if (!client) {
      result->client_failed = std::move(client.error());
    } else {
      // The two feeds are fetched one after the other, and each keeps its own error, so a failed
      // world list does not stop the news.
      if (servers_url) result->servers = to_part(core::patch::fetch_server_list(*client, *servers_url, stop));
      if (news_url) result->news = to_part(core::fetch_articles(*client, *news_url, stop));
    }
    return [this, result] {
      auto& state = home_.state;
      // Cleared before the outcome is looked at, so a failure also lets the next refresh through.
      state.feeds_busy = false;
      if (result->client_failed) {
        state.status_message = i18n::describe_error(*result->client_failed);
      } else {
        if (auto* error = std::get_if<core::ServiceError>(&result->servers)) {
          // The old worlds stay listed, but their last known availability no longer counts.
          for (auto& world : state.worlds) world.availability = core::patch::Availability::Unknown;
          state.worlds_status = i18n::describe_error(*error);
        } else if (auto* worlds = std::get_if<std::vector<core::patch::Server>>(&result->servers)) {
          // Has to look at the new list before it is moved into the state below.
          state.worlds_status =
              LocalizedText(worlds->empty() ? "servers-status-empty" : "servers-status-reported");
          state.worlds = std::move(*worlds);
          for (auto& world : state.worlds) world.name = core::one_line_text(world.name);
          const auto& selected = home_.preferences.latest().selected_server;
          // An empty list leaves the selection alone, as there is no world to fall back to. With
          // "w2" selected and only "w9" listed, "w9" is selected and saved.
          if (!state.worlds.empty() && std::none_of(state.worlds.begin(), state.worlds.end(),
                                                    [&](const auto& w) { return w.id == selected; })) {
            // Starts from the latest preferences so that the other settings are saved unchanged.
            auto fallback = home_.preferences.latest();
            fallback.selected_server = state.worlds.front().id;
            home_.preferences.save_preferences(std::move(fallback));
          }
        }
        if (auto* error = std::get_if<core::ServiceError>(&result->news)) {
          state.news_status = i18n::describe_error(*error);
        } else if (auto* articles = std::get_if<std::vector<core::Article>>(&result->news)) {
          std::vector<NewsEntry> news;
          news.reserve(articles->size());
          for (const auto& article : *articles) news.push_back(news_entry(article));
          state.news = std::move(news);
          state.news_status = LocalizedText(state.news.empty() ? "news-status-empty" : "news-status-latest");
        }
      }
      // Comes after the list and the selection are settled, so the session context is built from
      // the new world.
      home_.session.sync_session_context();
      home_.redraw();
    };
  });
  home_.redraw();
}

// The id is not checked against the current list; the next refresh that brings a non-empty list
// without it replaces it with the first world.
void FeedsLoader::select_world(const std::string& id) {
  auto preferences = home_.preferences.latest();
  preferences.selected_server = id;
  home_.preferences.save_preferences(std::move(preferences));
}

// Does nothing without a release feed address or an installed version, as both are needed to find
// the notes.
void FeedsLoader::fetch_patch_notes() {
  const auto& feed = home_.state.services.game_release;
  const auto version = home_.ports.panel.installed_version();
  if (!feed || !version) return;
  auto filled = core::release_feed_url(*feed, notes_release_target);
  home_.run([this, make_client = home_.ports.make_http_client, manifest = std::move(filled.manifest_url),
             version = *version, stop = home_.stop_token()]() -> Completion {
    // Starts as an error with an empty text only to have a value; each branch below replaces it.
    std::expected<std::string, LocalizedText> notes = std::unexpected(LocalizedText());
    if (auto client = make_client(); !client) {
      notes = std::unexpected(i18n::describe_error(client.error()));
    } else if (auto fetched = core::patch::fetch_release_notes(*client, manifest, version, stop); !fetched) {
      notes = std::unexpected(i18n::describe_error(fetched.error()));
    } else {
      notes = std::move(*fetched);
    }
    return [this, notes = std::move(notes)] {
      if (notes) {
        // Their lines and their ordinary right-to-left text stay.
        home_.ports.windows.open_notes_window({core::multi_line_text(*notes)});
      } else {
        // A failure opens in the same kind of window as the notes, with the reason placed inside a
        // translated sentence.
        home_.ports.windows.open_notes_window({i18n::resolve_localized_text(
            LocalizedText("news-patch-notes-failed").with_message_arg("reason", notes.error()))});
      }
    };
  });
}

}  // namespace tavrin::launcher::ui
