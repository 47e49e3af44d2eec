/*
 * Builds what the demo services serve: the news and world lists as JSON, their pages as HTML,
 * release notes as Markdown, the demo player's account and claims, and the builders of the
 * launcher and game releases. Texts come from the fixed tables below, while server addresses are
 * passed in, since they are known only once the servers run. The same arguments give the same
 * content, and the game releases rely on it: demo_services.cpp compares each release's digest with
 * the one saved by an earlier run and publishes both under new sequences if one differs. Changing
 * any file of a game release therefore has that effect on the next restart.
 */
#include "testing/demo_services/demo_content.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/install/object_plan.h"

namespace tavrin::testing::demo {
namespace {

using core::json::Members;
using core::json::Value;

constexpr Palette dusk = Palette::Dusk;
constexpr Palette moonlit = Palette::Moonlit;
constexpr Palette ember = Palette::Ember;
constexpr Palette frost = Palette::Frost;
constexpr Palette festival = Palette::Festival;

struct Story {
  // Ends the story's address in the feed, and is what news_page looks up; it must be unique, as
  // the first match wins.
  std::string_view slug;
  std::string_view title;
  std::string_view summary;
  std::string_view category;
  // A name given here must also be in site_pictures, which is what the site draws and serves.
  std::string_view picture;  // empty: none
  // Shown on the story's page only; the feed sends its `markdown` as null.
  std::array<std::string_view, 2> paragraphs;
};

// The first is the featured one, the next two the rows; the fourth is only in
// the feed (the home screen shows three).
constexpr std::array<Story, 4> stories = {{
    {"ember-coast",
     "The Ember Coast opens its harbours",
     "Sail past the lighthouse at Karn and find the drowned market below the tide line.",
     "Update",
     "ember-coast.png",
     {"The harbour masters of Karn have lifted the chain. Ships leave at every bell for the Ember Coast, "
      "where the old market lies under a fathom of warm water.",
      "Bring a lantern: the tide goes out at dusk, and the stalls do not stay dry for long."}},
    {"patch-2026-11-18",
     "Patch notes 2026.11.18-1",
     "Lanterns for the winter festival, steadier ledgers and fifty smaller fixes.",
     "Patch notes",
     "lanterns.png",
     {"This update brings the Frostfire lanterns, a faster ledger for guild banks, and fixes for the "
      "quests that stopped at the third bell.",
      "The launcher downloads only what changed: the world pack is patched in place."}},
    {"frostfire",
     "The Frostfire festival begins",
     "Light a lantern in any capital and trade it for a festival token.",
     "Event",
     "frostfire.png",
     {"From the first snow to the longest night, every capital keeps a fire burning in its square.",
      "Carry its flame to the watchtowers and the keepers will reward you."}},
    {"eu-2-maintenance",
     "EU-2 rests on Thursday",
     "EU-2 is down from 06:00 to 08:00 UTC while its storage moves.",
     "Maintenance",
     "",
     {"Characters on EU-2 stay where they are; the move takes two hours at most.",
      "The other worlds are not affected."}},
}};

struct World {
  std::string_view id;
  std::string_view name;
  std::string_view availability;
  // Whether world_list gives the world an address; without one the key is left out, not sent as
  // null.
  bool endpoint;
};

// EU-1 is the world the launcher has art for.
constexpr std::array<World, 4> worlds = {{
    {"eu-1", "EU-1", "online", true},
    {"na-1", "NA-1", "online", true},
    {"eu-2", "EU-2", "maintenance", true},
    {"proving-grounds", "Proving Grounds", "offline", false},
}};

std::string page(std::string_view title, std::string_view body) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title>\n<style>body{background:#121214;color:#e6d6b9;font:16px/1.5 serif;max-width:42em;"
         "margin:3em auto;padding:0 1em}h1{color:#e6bf47;font-weight:normal}img{max-width:100%}"
         "small{color:#a49b89;text-transform:uppercase;letter-spacing:.15em}</style></head>\n<body>" +
         std::string(body) + "</body></html>\n";
}

// Bytes that do not compress, as game packs already are.
std::string pack_bytes(std::uint64_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  // Different seeds give different streams. The game release uses 1 for the world pack, 2 for
  // music, 3 for voices and 4 for the patch, so no pack repeats another.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  for (std::uint64_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Takes the low byte first by shifting, so the result doesn't depend on the machine's byte
    // order. The bound on i + b cuts the last word short: size 10 takes eight bytes from the first
    // word and two from the second.
    for (std::uint64_t b = 0; b < 8 && i + b < size; ++b) out[i + b] = static_cast<char>(x >> (8 * b));
  }
  return out;
}

// The script goes into the release as bin/fake-game.txt. It holds the version twice, in the
// greeting and in the graphics line, so the file differs between the two releases.
std::string game_script(std::string_view version) {
  const std::string v(version);
  return "print Tavrin (demo build) " + v +
         "\n"
         "env TAVRIN_SERVER_NAME\n"
         "env TAVRIN_LOCALE\n"
         "session\n"
         "print TAVRIN_GRAPHICS {\"game_version\":\"" +
         v +
         "\",\"api\":\"vulkan\",\"requested\":\"vulkan\",\"fallback\":false,"
         "\"adapter\":\"Demo Adapter\",\"driver\":\"demo\",\"driver_info\":\"1.0\"}\n"
         "print Entering the world\n"
         "sleep 4000\n"
         "print Leaving the world; farewell\n";
}

// The pieces join into a single line, one `print` with the whole JSON, with the only line break at
// the end.
constexpr std::string_view adapters_script =
    "print {\"adapters\":[{\"name\":\"Demo Adapter\",\"device_type\":\"DiscreteGpu\",\"driver\":\"demo\","
    "\"driver_info\":\"1.0\",\"apis\":[\"vulkan\",\"dx12\"]},{\"name\":\"Software rasteriser\","
    "\"device_type\":\"Cpu\",\"driver\":\"soft\",\"driver_info\":\"1\",\"apis\":[\"vulkan\"]}]}\n";

// The same in both releases, so the update leaves this file unchanged.
constexpr std::string_view game_ini =
    "[display]\nwidth = 1920\nheight = 1080\nvsync = true\n\n[audio]\nmaster = 0.8\nmusic = 0.6\n";

std::string readme(std::string_view version) {
  return "Tavrin, demo build " + std::string(version) +
         "\n\nThis is not the game: bin/tavrin-game is a small stand-in that greets the launcher,\n"
         "asks it for a token, stays in the world for a few seconds and leaves.\n";
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays good.
// The names must match those used by the stories and the release notes.
const std::vector<SitePicture>& site_pictures() {
  static const std::vector<SitePicture> pictures = {
      {"ember-coast.png", ember, 11},       {"lanterns.png", festival, 12},     {"frostfire.png", frost, 13},
      {"notes-lanterns.png", festival, 14}, {"notes-ledgers.png", moonlit, 15},
  };
  return pictures;
}

// `site` is put straight in front of the path prefixes. The ordered JSON type keeps the keys as
// written here, and the stories keep the order of the table.
std::string news_feed(std::string_view site) {
  nlohmann::ordered_json feed = nlohmann::ordered_json::array();
  for (const Story& story : stories) {
    // Each inner pair starts with a string, so the braces make an object. A story without a
    // picture, such as eu-2-maintenance, still has the `image_url` key, with null.
    feed.push_back({
        {"title", story.title},
        {"summary", story.summary},
        {"url", std::string(site) + std::string(pages_prefix) + std::string(story.slug)},
        {"image_url", story.picture.empty()
                          ? nlohmann::ordered_json(nullptr)
                          : nlohmann::ordered_json(std::string(site) + std::string(pictures_prefix) +
                                                   std::string(story.picture))},
        {"markdown", nullptr},
        {"category", story.category},
    });
  }
  return feed.dump(2);
}

std::string world_list(std::string_view site) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const World& world : worlds) {
    nlohmann::ordered_json entry = {
        {"id", world.id}, {"name", world.name}, {"availability", world.availability}};
    if (world.endpoint)
      entry["endpoint"] = std::string(site) + std::string(world_prefix) + std::string(world.id);
    list.push_back(std::move(entry));
  }
  return list.dump(2);
}

// Finds the story by the slug that news_feed put at the end of its address. An unknown slug gives
// nullopt, which the site answers with 404.
std::optional<std::string> news_page(std::string_view slug) {
  for (const Story& story : stories) {
    if (story.slug != slug) continue;
    std::string body =
        "<small>" + std::string(story.category) + "</small><h1>" + std::string(story.title) + "</h1>";
    if (!story.picture.empty()) {
      // No server address is needed here, unlike in the feed: the page comes from the site that
      // serves the picture, and a browser fills in the rest.
      body += "<img alt=\"\" src=\"" + std::string(pictures_prefix) + std::string(story.picture) + "\">";
    }
    for (std::string_view paragraph : story.paragraphs) body += "<p>" + std::string(paragraph) + "</p>";
    return page(story.title, body);
  }
  return std::nullopt;
}

// The page behind the `endpoint` addresses in world_list.
std::string world_page(std::string_view id) {
  return page("World " + std::string(id),
              "<h1>" + std::string(id) + "</h1><p>A demo world: nothing runs here.</p>");
}

std::string device_page() {
  return page("Sign in to Tavrin",
              "<h1>Sign in to Tavrin</h1><p>This is the demo identity service. There is nothing to type: "
              "it approves the code by itself a few seconds after the launcher asked for it.</p>");
}

// The notes carry pictures of the site; the update's first one has an
// address the site does not serve, so the notes window shows its fallback box.
std::string release_notes(std::string_view version, std::string_view site) {
  // Full addresses, because the notes are served by the release feed and not by the site that has
  // the pictures.
  const std::string pictures = std::string(site) + std::string(pictures_prefix);
  // Any other version gets the notes of the first release, with its own number in the heading.
  if (version == second_version) {
    return "# Tavrin " + std::string(version) +
           "\n\n"
           "![Map of the festival road](" +
           pictures +
           "festival-road-map.png)\n\n"
           "## Frostfire festival\n\n"
           "![Lanterns over the valley](" +
           pictures +
           "notes-lanterns.png)\n\n"
           "- Lanterns can be lit in every capital and carried to the watchtowers.\n"
           "- Festival tokens trade for the *Ember Crown* cosmetic.\n\n"
           "## Guild ledgers\n\n"
           "![The new ledger](" +
           pictures +
           "notes-ledgers.png)\n\n"
           "- The guild bank ledger opens at once, even with a thousand entries.\n"
           "- Withdrawals show who took what, and when.\n\n"
           "## Fixes\n\n"
           "- Quests no longer stop at the third bell.\n"
           "- The harbour chain at Karn no longer blocks small boats.\n";
  }
  return "# Tavrin " + std::string(version) +
         "\n\n"
         "The first demo release: the Ember Coast, the watchtowers and the drowned market.\n\n"
         "![The Ember Coast at dusk](" +
         pictures +
         "ember-coast.png)\n\n"
         "- New region: the **Ember Coast**.\n"
         "- Ships leave Karn at every bell.\n"
         "- The tide now goes out at dusk.\n";
}

// A fixed subject, so a sign-in kept from an earlier run still belongs to the same player.
IdentityAccount demo_account() {
  return {.sub = "demo-player-0001", .name = "Demo Player", .email = "demo.player@example.org"};
}

// Worked through: bits 0 and 6 make 1 + 64 = 0x41, and bit 8 is the lowest bit of the second byte,
// 0x01. Those 16 bits split into 010000 010000 0001, padded to 000100, which is Q, Q, E. Changing
// the set means encoding `b` again; the entry in `v` is keyed by feature number, here 6. The
// character's world is the `id` of an entry in the world table.
Members demo_access_claims() {
  // Features on: 0 bugreport.enabled, 6 example_badge, 8 news.enabled; the
  // bits of the set, lowest first, are the bytes 0x41 0x01 in base64url.
  return {
      {"tavrin_flags", Value(core::json::Elements{Value("early_believer"), Value("vip_plus")})},
      {"tavrin_features", Value(Members{{"b", Value("QQE")}, {"v", Value(Members{{"6", Value("gold")}})}})},
      {"tavrin_character_flags",
       Value(core::json::Elements{Value(Members{{"world", Value("eu-1")},
                                                {"character", Value::unsigned_integer(1)},
                                                {"flags", Value(core::json::Elements{Value("founder")})}})})},
  };
}

// The picture's address is the issuer plus avatar_path, where the identity server itself serves
// the drawn avatar. The flags repeat those of the access claims, so change both together.
Members demo_userinfo_claims(std::string_view issuer) {
  return {
      {"picture", Value(std::string(issuer) + std::string(avatar_path))},
      {"tavrin_flags", Value(core::json::Elements{Value("early_believer"), Value("vip_plus")})},
  };
}

// The second version's list must contain all of the first's: demo_services.cpp draws only the
// second list, then looks up each release's pictures in it by path, and a missing path would
// throw. The picture added for the update is thus a new file in that release.
std::vector<ReleasePicture> release_pictures(std::string_view version) {
  std::vector<ReleasePicture> pictures = {
      {"art/loading-dusk.png", dusk, 21, 1920, 1080},
      {"art/loading-moonlit.png", moonlit, 22, 1920, 1080},
      {"art/ember-coast.png", ember, 23, 1600, 900},
  };
  if (version == second_version) pictures.push_back({"art/frostfire.png", festival, 24, 1920, 1080});
  return pictures;
}

// Returns the builder rather than a finished release, because the caller needs its public key for
// services.json as well as the built result. The sequence also ends the version: sequence 3 gives
// 2026.11.11-3.
ReleaseBuilder launcher_release(std::string_view objects_url, std::uint64_t sequence) {
  ReleaseBuilder builder{std::string(objects_url)};
  builder.product(core::Product::Launcher)
      .sequence(sequence)
      .version("2026.11.11-" + std::to_string(sequence))
      .file("tavrin-launcher.exe", "the demo's stand-in for the launcher release " + std::to_string(sequence),
            true)
      .file("tavrin-update-helper.exe", "the demo's stand-in for the update helper", true)
      .executable("tavrin-launcher.exe");
  return builder;
}

// Both releases share the game program, the settings, the adapters script, music and voices. The
// update differs in its script, readme and world pack, and in one more picture.
ReleaseBuilder game_release(const ReleaseInputs& inputs, bool second) {
  const std::string_view version = second ? second_version : first_version;
  // Half the bulk in the world pack, a quarter each in music and voices.
  const std::uint64_t world_bytes = inputs.bulk_bytes / 2;
  // Whole-number division, so a few bytes may be dropped. With 120 MiB of bulk the world pack gets
  // 60 MiB, and music and voices 30 MiB each.
  const std::uint64_t other_bytes = inputs.bulk_bytes / 4;
  // Made for the update too, which needs the first release's pack as the base of its patch and
  // delta. Size and seed must therefore be the same for both, or the delta would start from a pack
  // that no launcher has installed.
  std::string world = pack_bytes(world_bytes, 1);

  ReleaseBuilder builder(inputs.objects_url);
  // The sequence comes from the caller, which gives the update the number after the first
  // release's.
  builder.version(std::string(version)).sequence(inputs.sequence).pack_payload_limit(pack_payload_bytes);
  builder.file("bin/tavrin-game", inputs.game_program, true)
      .file("bin/fake-game.txt", game_script(version))
      .file("bin/fake-game-adapters.txt", std::string(adapters_script))
      .file("config/game.ini", std::string(game_ini))
      .file("README.txt", readme(version))
      .file("data/music.pak", pack_bytes(other_bytes, 2))
      .file("data/voices.pak", pack_bytes(other_bytes, 3));
  if (second) {
    // A patch to a tenth of the world pack. A pack large enough to take one
    // comes with a delta against the installed pack, which the launcher
    // rebuilds it from instead of fetching the whole of it.
    std::string patched = world;
    // Seed 4 differs from the pack's own seed, so the patched bytes really change.
    const std::string patch = pack_bytes(world_bytes / 10, 4);
    // Overwrites in place, so the pack keeps its length. A patch of a tenth placed at a third ends
    // before the middle: in a 60 MiB pack, 6 MiB go in at 20 MiB and end at 26 MiB.
    std::copy(patch.begin(), patch.end(), patched.begin() + static_cast<std::ptrdiff_t>(world_bytes / 3));
    builder.file("data/world.pak", patched);
    // Only a pack above the limit gets a delta; one of exactly that size, or smaller, is published
    // as a plain file. The second argument is the old content, not the patched one.
    if (world_bytes > core::install::min_delta_target_bytes) builder.delta("data/world.pak", world);
  } else {
    builder.file("data/world.pak", world);
  }
  // Already drawn PNG bytes, passed in by the caller, so building a release does no painting.
  for (const auto& [path, png] : inputs.pictures) builder.file(path, png);
  builder.executable("bin/tavrin-game");
  return builder;
}

}  // namespace tavrin::testing::demo
