#include "testing/demo_services/demo_services.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "core/base/product.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "testing/demo_services/demo_art.h"
#include "testing/demo_services/demo_content.h"
#include "testing/fake_identity_service.h"
#include "testing/fake_release_service.h"
#include "testing/fake_report_service.h"
#include "testing/https_server.h"

namespace tavrin::testing::demo {
namespace {

namespace fs = std::filesystem;

// The target the launcher fills into the manifest address.
constexpr std::string_view manifest_template_path = "/game/{target}/manifest.json";
constexpr std::string_view launcher_manifest_template_path = "/launcher/{target}/manifest.json";
constexpr std::uint64_t avatar_pixels = 256;
constexpr std::size_t telemetry_names_shown = 6;
// Token lifetime: long enough for a demo session, short enough that a game
// left running sees its token refreshed.
constexpr std::uint64_t token_lifetime_seconds = 900;
// How often the launcher polls for the device code's approval.
constexpr std::uint64_t device_poll_seconds = 1;

std::expected<std::string, std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::expected<void, std::string> write_whole(const fs::path& path, std::string_view text) {
  if (auto written = platform::write_file_atomic(path, text); !written) {
    return std::unexpected("cannot write " + path.string() + ": " + written.error().text());
  }
  return {};
}

Reply png_reply(std::string png) { return Reply::ok(std::move(png)).header("Content-Type", "image/png"); }
Reply html_reply(std::string html) {
  return Reply::ok(std::move(html)).header("Content-Type", "text/html; charset=utf-8");
}
Reply json_reply(std::string json) {
  return Reply::ok(std::move(json)).header("Content-Type", "application/json");
}

// The names inside one OTLP/HTTP JSON export, for the collector's log line:
// span names, metric names, and for log records their event name or body.
std::vector<std::string> telemetry_names(std::string_view path, const nlohmann::json& body) {
  std::vector<std::string> names;
  const auto each = [](const nlohmann::json& parent, const char* key, auto&& visit) {
    if (!parent.is_object() || !parent.contains(key) || !parent[key].is_array()) return;
    for (const auto& item : parent[key]) visit(item);
  };
  const auto text_of = [](const nlohmann::json& value) -> std::optional<std::string> {
    if (value.is_object() && value.contains("stringValue") && value["stringValue"].is_string()) {
      return value["stringValue"].get<std::string>();
    }
    return std::nullopt;
  };
  const auto add_name = [&](const nlohmann::json& item) {
    if (item.is_object() && item.contains("name") && item["name"].is_string()) names.push_back(item["name"]);
  };
  if (path == "/v1/traces") {
    each(body, "resourceSpans",
         [&](const auto& r) { each(r, "scopeSpans", [&](const auto& s) { each(s, "spans", add_name); }); });
  } else if (path == "/v1/metrics") {
    each(body, "resourceMetrics", [&](const auto& r) {
      each(r, "scopeMetrics", [&](const auto& s) { each(s, "metrics", add_name); });
    });
  } else if (path == "/v1/logs") {
    each(body, "resourceLogs", [&](const auto& r) {
      each(r, "scopeLogs", [&](const auto& s) {
        each(s, "logRecords", [&](const nlohmann::json& record) {
          std::optional<std::string> name;
          each(record, "attributes", [&](const nlohmann::json& attribute) {
            if (!name && attribute.is_object() && attribute.value("key", "") == "event.name") {
              name = text_of(attribute.value("value", nlohmann::json()));
            }
          });
          if (!name && record.is_object() && record.contains("body")) name = text_of(record["body"]);
          names.push_back(name.value_or("(no name)"));
        });
      });
    });
  }
  return names;
}

std::string describe_export(const RecordedRequest& request) {
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  std::ostringstream line;
  line << "telemetry: " << request.method << " " << request.path << ", " << request.body.size() << " bytes, "
       << (request.header("authorization") ? "with" : "without") << " a bearer token";
  if (body.is_discarded()) {
    line << ", not JSON";
    return line.str();
  }
  const auto names = telemetry_names(request.path, body);
  line << ", " << names.size() << (names.size() == 1 ? " item" : " items");
  for (std::size_t i = 0; i < names.size() && i < telemetry_names_shown; ++i) {
    line << (i == 0 ? ": " : ", ") << names[i];
  }
  if (names.size() > telemetry_names_shown) line << ", ...";
  return line.str();
}

// What the services issued and published, kept in the folder so that a
// restart on it (a second ./run.sh) goes on where the last run ended: the
// launcher's saved sign-in still refreshes, and its installed release is
// still the newest. The release signing key is the builder's fixed one.
struct DemoState {
  // The first release's sequence; the update's is the next.
  std::uint64_t first_sequence = 0;
  bool update_published = false;
  // The digest of each release the feed served, by version: the SHA-256 of
  // its index, which names every byte of the release but not its sequence.
  // A restart that builds a release with another digest (a rebuilt demo
  // game, other data, another address) publishes both anew under higher
  // sequences, since the launcher refuses a second release under a sequence
  // it has seen.
  std::map<std::string, std::string> published;
  // The port of each service by name; a restart asks for the same ones, so
  // the addresses the launcher keeps stay good.
  std::map<std::string, std::uint16_t> ports;
  std::vector<std::string> refresh_tokens;
};

constexpr std::string_view state_file_name = "demo-state.json";
constexpr std::string_view release_port = "releases";

// The state of an earlier run, or nothing (no file, or one that does not
// read: the services then start afresh and say so).
std::optional<DemoState> load_state(const fs::path& folder,
                                    const std::function<void(std::string_view)>& say) {
  const fs::path path = folder / state_file_name;
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  const auto text = read_whole(path);
  const nlohmann::json json = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  DemoState state;
  try {
    state.first_sequence = json.at("first_sequence").get<std::uint64_t>();
    state.update_published = json.at("update_published").get<bool>();
    // Absent from the files of earlier demo builds: every release then
    // counts as changed.
    if (json.contains("published")) {
      state.published = json.at("published").get<std::map<std::string, std::string>>();
    }
    state.ports = json.at("ports").get<std::map<std::string, std::uint16_t>>();
    state.refresh_tokens = json.at("refresh_tokens").get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception&) {
    if (say) say("cannot read " + path.string() + "; starting afresh");
    return std::nullopt;
  }
  if (state.first_sequence == 0) return std::nullopt;
  return state;
}

std::expected<void, std::string> save_state(const fs::path& folder, const DemoState& state) {
  const nlohmann::ordered_json json = {{"first_sequence", state.first_sequence},
                                       {"update_published", state.update_published},
                                       {"published", state.published},
                                       {"ports", state.ports},
                                       {"refresh_tokens", state.refresh_tokens}};
  return write_whole(folder / state_file_name, json.dump(2) + "\n");
}

// What a release keeps once built: publishing needs the root, its signature
// and the objects, not the files they were made from.
BuiltRelease slimmed(BuiltRelease release) {
  release.files.clear();
  release.groups.clear();
  release.table_bytes.clear();
  release.index_bytes.clear();
  return release;
}

}  // namespace

struct DemoServices::Parts {
  DemoOptions options;
  std::shared_ptr<const TestCa> ca;
  std::string summary;
  std::mutex mutex;
  std::optional<BuiltRelease> second;  // until it is published
  std::string site_base;
  DemoState state;  // under `mutex`
  // Last, so they stop before what their handlers use goes.
  std::unique_ptr<FakeReleaseService> releases;
  std::unique_ptr<FakeIdentityService> identity;
  std::unique_ptr<HttpsServer> site;
  std::unique_ptr<HttpsServer> collector;
  std::unique_ptr<FakeReportService> reports;  // checks tokens with `identity`

  void say(std::string_view line) const {
    if (options.say) options.say(line);
  }

  std::string publish_update() {
    std::lock_guard lock(mutex);
    if (second) {
      releases->publish(*second);
      releases->serve_notes(second_version, release_notes(second_version, site_base));
      state.update_published = true;
      state.published.insert_or_assign(std::string(second_version), second->root.index.sha256);
      second.reset();
      save_locked();
      say("release feed: published " + std::string(second_version));
    }
    return std::string(second_version);
  }

  // Writes the state file; a failure is told, not fatal: the demo goes on.
  void save_locked() {
    if (auto saved = save_state(options.folder, state); !saved) say(saved.error());
  }

  // The identity service's observer, run outside that service's lock. The
  // tokens are read under `mutex`: read before it, an older set could be
  // saved over a newer one by another connection's thread.
  void save_refresh_tokens() {
    std::lock_guard lock(mutex);
    state.refresh_tokens = identity->refresh_tokens();
    save_locked();
  }
};

DemoServices::DemoServices(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
DemoServices::~DemoServices() = default;

std::expected<std::unique_ptr<DemoServices>, std::string> DemoServices::start(DemoOptions options) {
  if (options.bulk_bytes < min_bulk_bytes || options.bulk_bytes > max_bulk_bytes) {
    return std::unexpected("the demo game's data is 1 to 2048 MiB");
  }
  auto game_program = read_whole(options.game_program);
  if (!game_program) return std::unexpected(game_program.error());
  std::error_code error;
  fs::create_directories(options.folder, error);
  if (error) return std::unexpected("cannot create " + options.folder.string() + ": " + error.message());
  options.folder = fs::absolute(options.folder, error);
  const std::optional<DemoState> earlier = load_state(options.folder, options.say);
  DemoState state = earlier.value_or(DemoState{});
  if (options.first_sequence != 0) {
    state.first_sequence = options.first_sequence;
  } else if (state.first_sequence == 0) {
    state.first_sequence = platform::unix_seconds(platform::real_clock().wall_now());
  }
  const auto port_of = [earlier_ports = state.ports](std::string_view name) -> std::uint16_t {
    const auto it = earlier_ports.find(std::string(name));
    return it == earlier_ports.end() ? 0 : it->second;
  };

  auto parts = std::make_unique<Parts>();
  Parts& p = *parts;
  p.options = std::move(options);
  p.ca = std::make_shared<const TestCa>();
  p.releases = std::make_unique<FakeReleaseService>(p.ca, port_of(release_port));
  p.identity = std::make_unique<FakeIdentityService>(platform::real_clock(), p.ca, port_of("identity"));
  p.site = std::make_unique<HttpsServer>(p.ca, port_of("site"));
  p.collector = std::make_unique<HttpsServer>(p.ca, port_of("collector"));
  p.reports = std::make_unique<FakeReportService>(p.ca, port_of("reports"));
  p.site_base = p.site->base_url();
  const std::string issuer = p.identity->issuer();
  state.ports = {{std::string(release_port), p.releases->server().port()},
                 {"identity", p.identity->server().port()},
                 {"site", p.site->port()},
                 {"collector", p.collector->port()},
                 {"reports", p.reports->server().port()}};

  // ---- The game's release feed.
  std::map<std::string, std::string> pictures;  // by release path; the update has them all
  for (const ReleasePicture& picture : release_pictures(second_version)) {
    pictures[picture.path] = draw_landscape({picture.palette, picture.width, picture.height, picture.seed});
  }
  const auto build = [&](bool second, std::uint64_t sequence) {
    ReleaseInputs inputs{.objects_url = p.releases->objects_url(),
                         .game_program = *game_program,
                         .bulk_bytes = p.options.bulk_bytes,
                         .sequence = sequence};
    for (const ReleasePicture& picture : release_pictures(second ? second_version : first_version)) {
      inputs.pictures[picture.path] = pictures.at(picture.path);
    }
    return game_release(inputs, second).build();
  };
  const bool update_published = state.update_published;
  BuiltRelease first = build(false, state.first_sequence);
  BuiltRelease second = slimmed(build(true, state.first_sequence + 1));
  // A release the feed served before under its sequence must come back
  // byte for byte; any other is published under sequences above both.
  const auto served_as = [&state](std::string_view version, const BuiltRelease& release) {
    const auto it = state.published.find(std::string(version));
    return it != state.published.end() && it->second == release.root.index.sha256;
  };
  if (earlier &&
      !(served_as(first_version, first) && (!update_published || served_as(second_version, second)))) {
    state.first_sequence += 2;
    p.say(
        "the demo game's releases differ from the ones published before; they are published under new "
        "sequences (" +
        std::to_string(state.first_sequence) + " and " + std::to_string(state.first_sequence + 1) + ")");
    first = build(false, state.first_sequence);
    second = slimmed(build(true, state.first_sequence + 1));
  }
  // The update's digest joins when it is published again, below.
  state.published = {{std::string(first_version), first.root.index.sha256}};
  p.state = state;
  p.releases->publish(first);
  p.releases->serve_notes(first_version, release_notes(first_version, p.site_base));
  p.second = std::move(second);

  // ---- The identity service.
  FakeIdentityService& identity = *p.identity;
  identity.set_account(demo_account());
  identity.set_access_claims(demo_access_claims());
  identity.set_userinfo_claims(demo_userinfo_claims(issuer));
  identity.set_expires_in(token_lifetime_seconds);
  identity.approve_devices_after(p.options.approve_after);
  identity.accept_refresh_tokens(state.refresh_tokens);
  identity.on_refresh_tokens_changed([&p] { p.save_refresh_tokens(); });
  identity.set_device_answer([](core::json::Members& answer) {
    set_claim(answer, "interval", core::json::Value::unsigned_integer(device_poll_seconds));
  });
  identity.server().on(Route::get(std::string(avatar_path)), png_reply(draw_avatar("D", avatar_pixels)));
  identity.server().on(Route::get(std::string(device_page_path)), html_reply(device_page()));

  // ---- The site: news, worlds, their pictures and pages, and the control.
  HttpsServer& site = *p.site;
  site.on(Route::get(std::string(news_path)), json_reply(news_feed(p.site_base)));
  site.on(Route::get(std::string(worlds_path)), json_reply(world_list(p.site_base)));
  for (const SitePicture& picture : site_pictures()) {
    site.on(Route::get(std::string(pictures_prefix) + picture.name),
            png_reply(draw_landscape({picture.palette, 1052, 402, picture.seed})));
  }
  site.on(Route::starting_with("GET", std::string(pages_prefix)), [](const RecordedRequest& request) {
    auto page = news_page(std::string_view(request.path).substr(pages_prefix.size()));
    return page ? html_reply(std::move(*page)) : Reply::with_status(404);
  });
  site.on(Route::starting_with("GET", std::string(world_prefix)), [](const RecordedRequest& request) {
    return html_reply(world_page(std::string_view(request.path).substr(world_prefix.size())));
  });
  site.on(Route::post(std::string(update_path)),
          [&p](const RecordedRequest&) { return Reply::ok("published " + p.publish_update() + "\n"); });

  // ---- The telemetry collector.
  p.collector->otherwise([&p](const RecordedRequest& request) {
    p.say(describe_export(request));
    return json_reply("{}");
  });

  // ---- The bug report service: takes reports sent with the identity
  // service's tokens; the launcher finds it through TAVRIN_REPORT_ENDPOINT.
  p.reports->accept_tokens_where(
      [&identity](std::string_view token) { return identity.access_token_valid(token); });
  p.reports->set_create_answer([&p](core::json::Members& answer) {
    for (const core::json::Member& member : answer) {
      if (member.key == "display_id" && member.value.string() != nullptr) {
        p.say("bug reports: created " + *member.value.string());
      }
    }
  });

  // ---- The launcher's own release feed, on the same release service. Its
  // key comes from services.json only, as the launcher trusts no fetched key
  // for the program it runs.
  nlohmann::ordered_json launcher_feed = nullptr;
  if (p.options.launcher_release != 0) {
    const ReleaseBuilder launcher = launcher_release(p.releases->objects_url(), p.options.launcher_release);
    p.releases->publish(launcher.build(), core::Product::Launcher);
    launcher_feed = {{"manifest_url", p.releases->server().url(std::string(launcher_manifest_template_path))},
                     {"public_key_hex", launcher.key().public_key_hex()}};
  }

  // ---- Where the last run ended: its update again, if it had published it.
  {
    std::lock_guard lock(p.mutex);
    p.save_locked();
  }
  if (update_published) p.publish_update();

  // ---- The folder.
  const std::string ca_path = (p.options.folder / ca_file_name).string();
  const std::string manifest_url = p.releases->server().url(std::string(manifest_template_path));
  nlohmann::ordered_json services = {
      {"servers_url", p.site_base + std::string(worlds_path)},
      {"news_url", p.site_base + std::string(news_path)},
      // No key: the launcher takes the feed's key on first use, as it would
      // from the maker's own feed.
      {"game_release", {{"manifest_url", manifest_url}, {"public_key_hex", nullptr}}},
      {"launcher_release", launcher_feed},
      {"auth",
       {{"issuer", issuer},
        {"client_id", FakeIdentityService::client_id},
        {"audience", FakeIdentityService::audience}}},
  };
  const std::string update_url = site.url(std::string(update_path));
  const std::string environment =
      "SSL_CERT_FILE=" + ca_path + "\nTAVRIN_OTLP_ENDPOINT=" + p.collector->base_url() +
      "\nTAVRIN_REPORT_ENDPOINT=" + p.reports->base_url() + "\nTAVRIN_DEMO_UPDATE_URL=" + update_url +
      "\nTAVRIN_DEMO_PID=" + std::to_string(::getpid()) + "\n";
  if (auto r = write_whole(ca_path, p.ca->ca_pem()); !r) return std::unexpected(r.error());
  if (auto r = write_whole(p.options.folder / services_file_name, services.dump(2) + "\n"); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_whole(p.options.folder / environment_file_name, environment); !r) {
    return std::unexpected(r.error());
  }

  std::ostringstream summary;
  summary << "Demo services are up; their folder is " << p.options.folder.string() << "\n"
          << "  services.json  " << (p.options.folder / services_file_name).string() << "\n"
          << "  authority      " << ca_path << " (trust it through SSL_CERT_FILE)\n"
          << "  release feed   " << manifest_url << " ("
          << (update_published ? second_version : first_version) << ")\n"
          << "  launcher feed  "
          << (p.options.launcher_release != 0
                  ? p.releases->server().url(std::string(launcher_manifest_template_path)) + " (release " +
                        std::to_string(p.options.launcher_release) + ", the running launcher's)"
                  : std::string("none"))
          << "\n"
          << "  sign-in        " << issuer << " (device codes approve themselves after "
          << p.options.approve_after.count() << " s)\n"
          << "  news, worlds   " << p.site_base << std::string(news_path) << ", " << std::string(worlds_path)
          << "\n"
          << "  telemetry      " << p.collector->base_url() << " (TAVRIN_OTLP_ENDPOINT)\n"
          << "  bug reports    " << p.reports->base_url() << " (TAVRIN_REPORT_ENDPOINT)\n"
          << "Publish the update (" << second_version << "): kill -USR1 " << ::getpid() << ", or POST to "
          << update_url << "\n"
          << "Stop: Ctrl-C, or kill " << ::getpid();
  p.summary = summary.str();

  return std::unique_ptr<DemoServices>(new DemoServices(std::move(parts)));
}

std::string DemoServices::publish_update() { return parts_->publish_update(); }

std::string DemoServices::summary() const { return parts_->summary; }

}  // namespace tavrin::testing::demo
