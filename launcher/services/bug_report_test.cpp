#include "launcher/services/bug_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "core/json/writer.h"
#include "launcher/services/home_variables_for_tests.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::services {
namespace {

namespace fs = std::filesystem;
using core::json::Value;
using testing::TempDir;
using testing::write_file;

const ReportContext context{.launcher_version = "2026.11.11-1+cbd5ab69"};

std::string compact(const Value& value) {
  core::json::Writer writer;
  writer.value(value);
  return std::move(writer).finish_text();
}

const Value& member(const Value& object, std::string_view key) {
  const Value* found = object.find(key);
  EXPECT_NE(found, nullptr) << key;
  static const Value null;
  return found != nullptr ? *found : null;
}

std::string text_of(const Value& object, std::string_view key) {
  const std::string* text = member(object, key).string();
  return text != nullptr ? *text : std::string();
}

TEST(LauncherLogFiles, TakesLauncherDotNamesWithALogExtensionInAnyCase) {
  TempDir dir;
  const struct {
    std::string name;
    bool taken;
  } cases[] = {
      {"launcher.2026-11-11.log", true},
      {"launcher.2026-11-12.LOG", true},
      {"launcher.log", true},
      {"Launcher.2026-11-12.log", false},
      {"launcher.txt", false},
      {"launcher.", false},
      {"xlauncher.2026.log", false},
      {std::string("launcher.\xFF.log"), false},
  };
  for (const auto& c : cases) write_file(dir / c.name, "x\n");
  fs::create_directory(dir / "launcher.folder.log");

  std::vector<std::string> taken;
  for (const fs::path& path : launcher_log_files(dir.path())) taken.push_back(path.filename().string());
  std::sort(taken.begin(), taken.end());
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    if (c.taken) expected.push_back(c.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(taken, expected);
  EXPECT_TRUE(launcher_log_files(dir / "missing").empty());
}

TEST(ReadLauncherLog, ReadsTheNewestTwoFilesOlderFirstWithoutTraceAndDebugLines) {
  TempDir dir;
  write_file(dir / "launcher.2026-11-09.log", "nine\n");
  write_file(dir / "launcher.2026-11-10.log",
             "t  INFO ten\r\nt DEBUG dropped\nDEBUG: kept\nt TRACE dropped\nt  WARN kept too\n");
  write_file(dir / "launcher.2026-11-11.log", "eleven");
  write_file(dir / "launcher.txt", "other\n");
  EXPECT_EQ(read_launcher_log(dir.path()), "t  INFO ten\nDEBUG: kept\nt  WARN kept too\neleven\n");

  // An empty or fully filtered file still gives its line; so does no file.
  TempDir quiet;
  write_file(quiet / "launcher.a.log", "x DEBUG y\n");
  write_file(quiet / "launcher.b.log", "");
  EXPECT_EQ(read_launcher_log(quiet.path()), "\n\n");
  EXPECT_EQ(read_launcher_log(quiet / "missing"), "");
}

TEST(ReadLauncherLog, ReplacesInvalidUtf8ByMaximalSubparts) {
  TempDir dir;
  // A truncated four-byte sequence is one piece; an overlong pair is two.
  write_file(dir / "launcher.log",
             "a\xF0\x9F\x98"
             "b \xC0\xAF c\n");
  EXPECT_EQ(read_launcher_log(dir.path()), "a\uFFFDb \uFFFD\uFFFD c\n");
}

// A log file of `size` bytes: `head`, zero bytes, then "\nend\n".
void write_large_log(const fs::path& path, std::string_view head, std::uint64_t size) {
  write_file(path, head);
  fs::resize_file(path, size - 5);
  std::ofstream(path, std::ios::binary | std::ios::app) << "\nend\n";
}

TEST(ReadLauncherLog, ReadsOnlyTheLast32MiBAndDropsTheCutLine) {
  TempDir dir;
  write_large_log(dir / "launcher.log", "first\n", log_tail_read_bytes);
  std::string raw = read_launcher_log(dir.path());
  EXPECT_EQ(raw.size(), log_tail_read_bytes);
  EXPECT_TRUE(raw.starts_with("first\n")) << raw.substr(0, 10);
  EXPECT_TRUE(raw.ends_with("\nend\n"));

  // One byte over: the read starts at "first", a cut line that is dropped.
  write_large_log(dir / "launcher.log", "Zfirst\n", log_tail_read_bytes + 1);
  raw = read_launcher_log(dir.path());
  EXPECT_EQ(raw.size(), log_tail_read_bytes - 6);
  EXPECT_TRUE(raw.starts_with(std::string(3, '\0')));

  write_file(dir / "launcher.log", "y");  // no line feed in the last 32 MiB
  fs::resize_file(dir / "launcher.log", log_tail_read_bytes + 1);
  EXPECT_EQ(read_launcher_log(dir.path()), "\n");
}

TEST(LastLines, KeepsTheLastTenLines) {
  EXPECT_EQ(last_lines(""), "");
  EXPECT_EQ(last_lines("a\r\nb\n"), "a\nb");
  std::string many;
  for (int i = 1; i <= 12; ++i) many += std::to_string(i) + "\n";
  EXPECT_EQ(last_lines(many), "3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
}

TEST(AssembleBugReport, WithoutLogsGivesTheBareSummaryAndNoAttachment) {
  TempDir dir;
  const bugreport::NewReport report = assemble_bug_report(
      {.description = "  It broke  ", .logs_folder = dir / "logs", .subject = "acct-1"}, context);
  EXPECT_FALSE(report.log.has_value());
  EXPECT_EQ(report.subject, "acct-1");
  EXPECT_EQ(text_of(report.body, "text"), "It broke");
  EXPECT_EQ(text_of(report.body, "game_version"), "launcher-2026.11.11-1+cbd5ab69");
  EXPECT_EQ(text_of(report.body, "log_tail"),
            "launcher 2026.11.11-1+cbd5ab69, game not installed, windows x86_64\n"
            "=== launcher ===\n\n=== game ===");
  EXPECT_EQ(report.body.find("log"), nullptr);
  EXPECT_EQ(text_of(member(report.body, "snapshot"), "game_version"), "not installed");
}

TEST(AssembleBugReport, SortsGameLinesMasksAddressesAndRedactsKnownSecrets) {
  TempDir dir;
  write_file(dir / "launcher.2026-11-11.log",
             "t  INFO signed in as alice@example.com\n"
             "t ERROR refresh failed for rt-secret-123456\n"
             "t  INFO [game 1] ERROR the game's own error\n"
             "t  INFO [game 1] hello\n");
  ReportContext with_game = context;
  with_game.last_game_session = "session at-secret-987654";
  with_game.last_game_ended = "exit code 3";
  const bugreport::NewReport report =
      assemble_bug_report({.description = "x",
                           .screenshots = {"jpeg-1", "jpeg-22"},
                           .logs_folder = dir.path(),
                           .known_secrets = {"rt-secret-123456", "at-secret-987654"},
                           .game_version = "1.2.3 (beta)"},
                          with_game);

  const std::string header =
      "launcher 2026.11.11-1+cbd5ab69, game 1.2.3 (beta), windows x86_64\n"
      "last game session: session [redacted]\nlast game ended: exit code 3\n";
  EXPECT_EQ(text_of(report.body, "log_tail"),
            header +
                "=== launcher ===\nt  INFO signed in as al\u2022\u2022\u2022@e\u2022\u2022\u2022.com\n"
                "t ERROR refresh failed for [redacted]\n"
                "=== game ===\nt  INFO [game 1] ERROR the game's own error\nt  INFO [game 1] hello");
  ASSERT_TRUE(report.log.has_value());
  EXPECT_TRUE(report.log->starts_with(header)) << *report.log;
  for (const std::string_view secret : {"rt-secret", "at-secret", "alice@"}) {
    EXPECT_EQ(report.log->find(secret), std::string::npos) << secret;
    EXPECT_EQ(compact(report.body).find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(compact(member(member(report.body, "snapshot"), "client_errors")),
            R"(["t ERROR refresh failed for [redacted]"])");
  EXPECT_EQ(compact(member(report.body, "screenshots")),
            R"([{"content_type":"image/jpeg","size":6},{"content_type":"image/jpeg","size":7}])");
  EXPECT_EQ(compact(member(report.body, "log")),
            R"({"content_type":"text/plain","size":)" + std::to_string(report.log->size()) + "}");
  EXPECT_EQ(text_of(report.body, "game_version"), "1.2.3beta");
  EXPECT_EQ(report.screenshots, (std::vector<std::string>{"jpeg-1", "jpeg-22"}));
}

TEST(AssembleBugReport, NoSecretOfALogLineOrOfTheLastGameLeavesTheMachine) {
  const HomeVariables home("/home/ann", nullptr);
  const struct {
    const char* line;
    const char* secret;
  } cases[] = {
      {"proxy Proxy-Authorization: Negotiate YIIsecret1 tail", "YIIsecret1"},
      {"sent Cookie: sid=cookie-secret2; theme=dark", "cookie-secret2"},
      {"got Set-Cookie: sid=cookie-secret3; Path=/", "cookie-secret3"},
      {"GET /v1/x?api_key=key-secret4&lang=en", "key-secret4"},
      {"GET /v1/x?apikey=key-secret5", "key-secret5"},
      {"X-Api-Key: key-secret6", "key-secret6"},
      {"redirect https://x/cb#access_token=fragment-secret7&state=s", "fragment-secret7"},
      {"sent Bearer%20eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI4In0.c2lnbmF0dXJl", "eyJzdWIiOiI4In0"},
      {"open /cb/eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI5In0.c2lnbmF0dXJl", "eyJzdWIiOiI5In0"},
      {"config password: correct horse battery", "horse"},
      {"config secret = two words", "words"},
      {"loaded /home/ann/games/tavrin", "/home/ann"},
      {"signed in as alice@example.com", "alice@"},
      {"posted grant_type=refresh_token&refresh_token=rt-secret8&client_id=x", "rt-secret8"},
      {R"(got {"token_type":"bearer","refresh_token":"rt-secret9"})", "rt-secret9"},
      {R"(qt: {"refreshToken":\n    "rt-secret10"})", "rt-secret10"},
      {"X-Auth-Token: v1:tail-secret11", "tail-secret11"},
      {R"(sent access_token = "word tail-secret12")", "tail-secret12"},
      {R"({"id_token":"ab\"tail-secret13"})", "tail-secret13"},
      {"GET /cb%3Faccess_token%3Dpercent-secret14", "percent-secret14"},
      {"aws_secret_access_key = key-secret15 private_key=key-secret16", "key-secret1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The line in the launcher's log, as a warning (so also in the client
    // errors), and as the last game session's text in the header.
    TempDir dir;
    write_file(dir / "launcher.log", std::string("t  WARN ") + c.line + "\n");
    ReportContext with_game = context;
    with_game.last_game_session = c.line;
    const bugreport::NewReport report = assemble_bug_report({.logs_folder = dir.path()}, with_game);
    ASSERT_TRUE(report.log.has_value());
    EXPECT_EQ(report.log->find(c.secret), std::string::npos) << *report.log;
    EXPECT_EQ(compact(report.body).find(c.secret), std::string::npos) << compact(report.body);
  }
}

// The relayed output of one game is one text: a key that ended one of its
// lines hides the first value of its next line, also with another game's
// line between them; the launcher's own lines are one event each.
TEST(AssembleBugReport, AGamesValueOnTheLineAfterItsKeyIsHidden) {
  TempDir dir;
  const std::string relay = "t  INFO tavrin_start::services::log::output: ";
  write_file(dir / "launcher.log", relay + "[game 1] {\"refreshToken\":\n" + relay + "[game 2] shown-2\n" +
                                       relay + "[game 1]   \"split-secret\"}\n" + relay +
                                       "[game 1] shown-3\n"
                                       "t  INFO launcher: password:\n"
                                       "t  INFO launcher: shown-4\n");
  const bugreport::NewReport report = assemble_bug_report({.logs_folder = dir.path()}, context);
  ASSERT_TRUE(report.log.has_value());
  const std::string summary = text_of(report.body, "log_tail");
  for (const std::string& text : {*report.log, summary}) {
    EXPECT_EQ(text.find("split-secret"), std::string::npos) << text;
    EXPECT_NE(text.find(relay + "[game 1]   \"[redacted]\"}\n"), std::string::npos) << text;
    for (const char* shown : {"shown-2", "shown-3", "t  INFO launcher: shown-4"}) {
      EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
    }
  }
}

// A token may hold a character that ends a credential's value: the account's
// own tokens leave whole before anything is cut by its look.
TEST(AssembleBugReport, AKnownSecretHoldingADelimiterLeavesNoPieceBehind) {
  TempDir dir;
  const std::string secret = "r0ll1ng;r3fr3sh-t0k3n";
  write_file(dir / "launcher.log",
             "t  INFO refresh_token=" + secret + " sent\nt  INFO [game 1] token " + secret + "\n");
  const bugreport::NewReport report =
      assemble_bug_report({.logs_folder = dir.path(), .known_secrets = {secret}}, context);
  ASSERT_TRUE(report.log.has_value());
  for (const std::string& text : {*report.log, text_of(report.body, "log_tail")}) {
    for (const char* piece : {"r0ll1ng", "r3fr3sh"}) EXPECT_EQ(text.find(piece), std::string::npos) << text;
    EXPECT_NE(text.find("refresh_token=[redacted] sent"), std::string::npos) << text;
  }
}

TEST(AssembleBugReport, KeepsTheLastTwentyWarningsRedactedBeforeTheirCut) {
  TempDir dir;
  const std::string secret = "sk-0123456789abcdef";
  std::string log;
  for (int i = 0; i < 24; ++i) log += "t  WARN number " + std::to_string(i) + "\n";
  // The secret straddles the 300th character: only its redacted form may show.
  log += "t ERROR " + std::string(285, 'e') + " " + secret + " tail\n";
  write_file(dir / "launcher.log", log);
  const bugreport::NewReport report =
      assemble_bug_report({.logs_folder = dir.path(), .known_secrets = {secret}}, context);

  const core::json::Elements& errors = *member(member(report.body, "snapshot"), "client_errors").array();
  ASSERT_EQ(errors.size(), 20u);
  EXPECT_EQ(*errors.front().string(), "t  WARN number 5");
  const std::string last = *errors.back().string();
  EXPECT_EQ(last, "t ERROR " + std::string(285, 'e') + " [redac");
  EXPECT_EQ(last.find("sk-"), std::string::npos);
}

TEST(AssembleBugReport, EmptiesClientErrorsOnlyAboveTheSnapshotLimit) {
  // Twenty lines of 300 characters, four bytes each, are larger than the
  // limit; swapping some characters for shorter ones gives an exact size.
  const auto lines_for = [](std::size_t shrink) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 20; ++i) {
      std::string line = "t ERROR ";
      for (std::size_t k = 0; k < 292; ++k) {
        const std::size_t at = i * 292 + k;
        if (at < shrink / 3)
          line += "a";  // 3 bytes fewer
        else if (at == shrink / 3 && shrink % 3 == 1)
          line += "\u20AC";
        else if (at == shrink / 3 && shrink % 3 == 2)
          line += "\u00E9";
        else
          line += "\U0001F600";
      }
      lines.push_back(line);
    }
    return lines;
  };
  const auto snapshot_for = [&](std::size_t shrink) {
    std::string log;
    for (const std::string& line : lines_for(shrink)) log += line + "\n";
    TempDir dir;
    write_file(dir / "launcher.log", log);
    return member(assemble_bug_report({.logs_folder = dir.path()}, context).body, "snapshot");
  };
  // The size the snapshot would have with every line kept.
  core::json::Elements all;
  for (const std::string& line : lines_for(0)) all.emplace_back(line);
  const Value emptied = snapshot_for(0);
  ASSERT_TRUE(member(emptied, "client_errors").array()->empty());
  const std::size_t full = compact(emptied).size() - 2 + compact(Value(all)).size();
  ASSERT_GT(full, snapshot_max_bytes + 1);

  const Value at_limit = snapshot_for(full - snapshot_max_bytes);
  EXPECT_EQ(compact(at_limit).size(), snapshot_max_bytes);
  EXPECT_EQ(member(at_limit, "client_errors").array()->size(), 20u);

  const Value over = snapshot_for(full - snapshot_max_bytes - 1);
  EXPECT_TRUE(member(over, "client_errors").array()->empty());
  std::vector<std::string> keys;
  for (const auto& m : *over.object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "game_version", "session_id", "client_errors",
                                            "performance"}));
}

TEST(AssembleBugReport, LabelsTheGameVersionWithItsSafeCharacters) {
  TempDir dir;
  const struct {
    std::optional<std::string> version;
    std::string label;
  } cases[] = {
      {"1.2.3 (beta)", "1.2.3beta"},
      {std::string(40, '7'), std::string(32, '7')},
      {"( ) [ ]", "launcher-2026.11.11-1+cbd5ab69"},
      {std::nullopt, "launcher-2026.11.11-1+cbd5ab69"},
      {"2.0+r1-rc\xC3\xA9", "2.0+r1-rc"},
  };
  for (const auto& c : cases) {
    const auto report = assemble_bug_report({.logs_folder = dir.path(), .game_version = c.version}, context);
    EXPECT_EQ(text_of(report.body, "game_version"), c.label) << c.version.value_or("none");
  }
}

TEST(AssembleBugReport, NamesEachReportAndSessionWithAFreshVersion4Uuid) {
  TempDir dir;
  const auto a = assemble_bug_report({.logs_folder = dir.path()}, context);
  const auto b = assemble_bug_report({.logs_folder = dir.path()}, context);
  const std::regex uuid("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  for (const auto* report : {&a, &b}) {
    EXPECT_TRUE(std::regex_match(report->name, uuid)) << report->name;
    EXPECT_TRUE(std::regex_match(text_of(report->body, "session_id"), uuid));
    EXPECT_NE(report->name, text_of(report->body, "session_id"));
  }
  EXPECT_NE(a.name, b.name);
  EXPECT_NE(text_of(a.body, "session_id"), text_of(b.body, "session_id"));
}

// "Decodes" bytes that start with "PIC" and encodes any picture as "JPEG".
class FakeCodec final : public bugreport::ScreenshotCodec {
 public:
  mutable int decodes = 0;
  std::optional<bugreport::RgbImage> decode(std::string_view bytes, std::uint64_t) const override {
    ++decodes;
    if (!bytes.starts_with("PIC")) return std::nullopt;
    return bugreport::RgbImage{2, 2, std::vector<std::uint8_t>(12, 0)};
  }
  std::optional<std::string> encode_jpeg(const bugreport::RgbImage&, int) const override { return "JPEG"; }
};

TEST(CheckAttachment, RefusesWhatItCannotTakeAndNamesTheFile) {
  TempDir dir;
  write_file(dir / "notes.txt", "plain text");
  write_file(dir / "shot.png", "PIC data");
  fs::create_directory(dir / "folder.png");
  for (const auto& [name, size] : {std::pair{"at-limit.png", attachment_max_bytes},
                                   std::pair{"over-limit.png", attachment_max_bytes + 1}}) {
    write_file(dir / name, "PIC");
    fs::resize_file(dir / name, size);
  }
  using Kind = AttachmentRefusalKind;
  const struct {
    std::string name;
    std::optional<Kind> refusal;
    int decodes;  // the codec is never asked about a file refused earlier
  } cases[] = {
      {"missing.png", Kind::Unreadable, 0},  {"folder.png", Kind::Unreadable, 0},
      {"over-limit.png", Kind::TooLarge, 0}, {"notes.txt", Kind::NotPicture, 1},
      {"shot.png", std::nullopt, 1},         {"at-limit.png", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    FakeCodec codec;
    const auto result = check_attachment(dir / c.name, codec);
    EXPECT_EQ(codec.decodes, c.decodes) << c.name;
    if (c.refusal) {
      EXPECT_EQ(result, std::unexpected(AttachmentRefusal{*c.refusal, c.name})) << c.name;
    } else {
      EXPECT_EQ(result, std::string("JPEG")) << c.name;
    }
  }
  EXPECT_EQ(attachment_refusal_message_id(Kind::TooLarge), "report-file-too-large");
  EXPECT_EQ(display_file_name("/a/b\xFFz.png"), "b\uFFFDz.png");
}

}  // namespace
}  // namespace tavrin::launcher::services
