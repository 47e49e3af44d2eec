/*
 * Runs profile refreshes over real HTTPS against local test servers, and checks the cache rules on
 * plain temporary folders. The ProfileRefresh fixture signs in once for an access token; a test
 * then calls serve_picture to set what userinfo answers, refresh to run the code, and compares the
 * profile, the folder and the requests the server saw. The userinfo error tests instead script one
 * reply each through refresh_against. Most expectations go through outcome_of, which flattens a
 * profile or an error into one string. The remaining tests call the host, file name and image type
 * rules directly, without a network.
 */
#include "core/auth/profile.h"

#include <gtest/gtest.h>

#include "core/auth/tokens.h"
#include "testing/fake_clock.h"
#include "testing/fake_identity_service.h"
#include "testing/temp_dir.h"

namespace tavrin::core::auth {
namespace {

using json::Members;
using json::Value;
using testing::FakeIdentityService;
using testing::HttpsServer;
using testing::Reply;
using testing::Route;

// Only the leading signature matters to the type check, so the text after it stands in for image
// data and need not decode.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string gif = "GIF89a" + std::string("frames");

// Shows just the extension of the avatar, because its full name holds hashes. Absent parts print
// as "-", so an empty profile reads "email -, avatar -, flags".
std::string outcome_of(const std::expected<AccountProfile, AuthError>& outcome) {
  if (!outcome) return outcome.error().debug();
  std::string text = "email " + outcome->email.value_or("-") + ", avatar " +
                     (outcome->avatar ? outcome->avatar->extension().string() : "-") + ", flags";
  for (const std::string& flag : outcome->flags) text += " " + flag;
  return text;
}

// Against the fake identity service, whose userinfo checks the bearer token.
class ProfileRefresh : public ::testing::Test {
 protected:
  // Goes through a real token refresh because userinfo accepts only a token the fake service
  // issued. The check is EXPECT, since ASSERT returns from the function and cannot be used in a
  // constructor; after a failure access_token_ stays empty and the tests' own refreshes fail.
  ProfileRefresh() {
    identity_.set_account({.sub = subject_, .name = "Alice", .email = "alice@example.org"});
    identity_.server().on(Route::get("/avatars/a.png"), Reply::ok(png));
    identity_.server().on(Route::get("/avatars/b.gif"), Reply::ok(gif));
    // Starts with "BM", which names none of the known image types, so this download succeeds but
    // its content is refused.
    identity_.server().on(Route::get("/avatars/bitmap"), Reply::ok("BM\x36\x00\x00\x00"));
    auto session = refresh_tokens(client_, subject_, "Alice", identity_.issue_refresh_token(), clock_);
    EXPECT_TRUE(session);
    if (session) access_token_ = session->access_token;
  }

  // Sets the claims for the refreshes that follow. The two flags are sent every time; std::nullopt
  // leaves the picture member out altogether instead of sending null.
  void serve_picture(std::optional<std::string> picture) {
    Members claims{{"tavrin_flags", Value(json::Elements{Value("staff"), Value("early_believer")})}};
    if (picture) claims.push_back({"picture", Value(*picture)});
    identity_.set_userinfo_claims(std::move(claims));
  }
  std::expected<AccountProfile, AuthError> refresh(
      std::span<const std::string_view> hosts = allowed_image_hosts) {
    // The default list does not hold the fake service's host, so pictures under issuer() pass by
    // the same-origin rule alone.
    return refresh_profile(profiles_, client_, subject_, access_token_, hosts);
  }
  // Counts everything that is not a record, so a leftover temporary file would show up here as
  // well as a stale avatar. The early return is needed because directory_iterator throws when the
  // folder does not exist.
  std::vector<std::string> avatar_files() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(profiles_)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(profiles_)) {
      if (entry.path().extension() != ".json") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Members are initialised in declaration order, and later ones use earlier ones: profiles_ needs
  // dir_, identity_ needs clock_, and client_ needs identity_. Keep that order when adding or
  // moving members.
  const std::string subject_ = "account-7f3a";
  testing::TempDir dir_;
  const std::filesystem::path profiles_ = dir_ / "data" / "profiles";
  testing::FakeClock clock_;
  FakeIdentityService identity_{clock_};
  AuthClient client_ = *new_auth_client(identity_.auth_config(), identity_.client_options());
  std::string access_token_;
};

TEST_F(ProfileRefresh, ProfileAndAvatarAreCachedAndTheAvatarIsFetchedOnce) {
  serve_picture(identity_.issuer() + "/avatars/a.png");
  const auto profile = refresh();
  EXPECT_EQ(outcome_of(profile),
            "email al\u2022\u2022\u2022@e\u2022\u2022\u2022.org, avatar .png, flags staff early_believer");
  ASSERT_TRUE(profile && profile->avatar);
  EXPECT_EQ(testing::read_file(*profile->avatar), png);
  EXPECT_TRUE(is_avatar_file_name(profile->avatar->filename().string()));
  // Reading back from disk must give the same profile the refresh returned, so the next start
  // shows what this one did.
  EXPECT_EQ(load_profile(profiles_, subject_), *profile);
  EXPECT_EQ(identity_.requests("/avatars/a.png").size(), 1u);
  EXPECT_EQ(identity_.requests("/avatars/a.png").front().header("authorization"), std::nullopt)
      << "the access token goes to userinfo only";

  // With value_or a failed refresh turns into an empty profile, which cannot equal one that has an
  // avatar, so this line also proves success.
  EXPECT_EQ(refresh().value_or(AccountProfile{}), *profile);
  EXPECT_EQ(identity_.requests("/avatars/a.png").size(), 1u) << "a second refresh downloads nothing";

  // Removes the image but leaves the record, so the address is still known as downloaded; the
  // file's presence must be checked too.
  std::filesystem::remove(*profile->avatar);
  EXPECT_EQ(refresh().value_or(AccountProfile{}), *profile);
  EXPECT_EQ(identity_.requests("/avatars/a.png").size(), 2u) << "a missing file is fetched again";
}

TEST_F(ProfileRefresh, NewPictureReplacesTheOldFileAndAnUnknownTypeKeepsIt) {
  serve_picture(identity_.issuer() + "/avatars/a.png");
  ASSERT_TRUE(refresh());
  serve_picture(identity_.issuer() + "/avatars/b.gif");
  const auto replaced = refresh();
  EXPECT_EQ(outcome_of(replaced),
            "email al\u2022\u2022\u2022@e\u2022\u2022\u2022.org, avatar .gif, flags staff early_believer");
  ASSERT_TRUE(replaced);
  // One file left means the .png was deleted once the .gif took its place.
  ASSERT_EQ(avatar_files().size(), 1u);
  EXPECT_TRUE(avatar_files().front().ends_with(".gif"));

  // The refresh still succeeds and keeps showing the .gif. The record must go on naming b.gif as
  // well: the stored address has to match the stored file, not the last address tried.
  serve_picture(identity_.issuer() + "/avatars/bitmap");
  EXPECT_EQ(refresh().value_or(AccountProfile{}), *replaced);
  EXPECT_EQ(read_profile_record(profiles_, subject_)->picture->url, identity_.issuer() + "/avatars/b.gif");
  EXPECT_EQ(identity_.requests("/avatars/bitmap").size(), 1u);
}

TEST_F(ProfileRefresh, AnswerWithoutPictureDeletesTheAvatar) {
  serve_picture(identity_.issuer() + "/avatars/a.png");
  ASSERT_TRUE(refresh());
  ASSERT_EQ(avatar_files().size(), 1u);
  serve_picture(std::nullopt);
  EXPECT_EQ(outcome_of(refresh()),
            "email al\u2022\u2022\u2022@e\u2022\u2022\u2022.org, avatar -, flags staff early_believer");
  EXPECT_TRUE(avatar_files().empty());
  // The record on disk must have lost its picture too, not just the returned profile.
  EXPECT_EQ(load_profile(profiles_, subject_).avatar, std::nullopt);
}

// Each case pairs a picture address with an allow-list. "localhost" reaches the same server as
// issuer() but is a different host name, hence a different origin, so only the list can admit it.
TEST_F(ProfileRefresh, PictureComesOnlyFromTheServiceOrAnAllowedHost) {
  HttpsServer elsewhere;
  elsewhere.on(Route::get("/a.png"), Reply::ok(png));
  const std::string port = std::to_string(identity_.server().port());
  const std::string_view localhost[] = {"localhost"};
  // A wildcard covers hosts below the suffix, not the suffix itself, so this list must not admit
  // plain "localhost".
  const std::string_view below_localhost[] = {"*.localhost"};
  struct Case {
    std::string picture;
    std::span<const std::string_view> hosts;
    bool used;
  };
  // The last two cases sit on either side of max_picture_url_bytes. "/avatars/a.png?" is 15 bytes,
  // so with an issuer of 23 bytes the query gets 2011 letters for a total of 2049, which is
  // refused, and 2010 for 2048, which is used.
  const Case cases[] = {
      {"https://localhost:" + port + "/avatars/a.png", localhost, true},
      {"https://localhost:" + port + "/avatars/a.png", below_localhost, false},
      {"https://localhost:" + port + "/avatars/a.png", allowed_image_hosts, false},
      {elsewhere.url("/a.png"), localhost, false},
      {"http://127.0.0.1:" + port + "/avatars/a.png", localhost, false},
      {identity_.issuer() + "/avatars/a.png#top", localhost, false},
      {identity_.issuer() + "/avatars/a.png?" + std::string(2049 - identity_.issuer().size() - 15, 'q'),
       localhost, false},
      {identity_.issuer() + "/avatars/a.png?" + std::string(2048 - identity_.issuer().size() - 15, 'q'),
       localhost, true},
  };
  for (const Case& c : cases) {
    // Starts each case without a cache; an avatar kept from an earlier case would make has_value()
    // true without any download.
    std::filesystem::remove_all(profiles_);
    serve_picture(c.picture);
    const auto profile = refresh(c.hosts);
    ASSERT_TRUE(profile) << c.picture;
    EXPECT_EQ(profile->avatar.has_value(), c.used) << c.picture;
  }
  // A refused address must never be contacted; fetching it and discarding the image would not be
  // enough.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(AvatarHosts, MatchExactlyOrBelowAWildcardSuffix) {
  const Url userinfo = *parse_url("https://id.tavrin.com/oauth2/userinfo");
  struct Case {
    std::string_view picture;
    bool allowed;
  };
  // Port 443 is the https default, so writing it out keeps the origin, while 8443 changes it. The
  // wildcard admits any depth below its suffix, but the match includes the dot:
  // "eviltavrinusercontent.com" ends with the same letters and is still refused. User information
  // in the address refuses even a listed host.
  const Case cases[] = {
      {"https://id.tavrin.com/a.png", true},
      {"https://id.tavrin.com:443/a.png", true},
      {"https://id.tavrin.com:8443/a.png", false},
      {"https://avatars.tavrin.com/a.png", true},
      {"https://x.avatars.tavrin.com/a.png", false},
      {"https://a.tavrinusercontent.com/a.png", true},
      {"https://a.b.tavrinusercontent.com/a.png", true},
      {"https://tavrinusercontent.com/a.png", false},
      {"https://eviltavrinusercontent.com/a.png", false},
      {"https://user@avatars.tavrin.com/a.png", false},
      {"https://203.0.113.9/a.png", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture_url_allowed(*parse_url(c.picture), userinfo, allowed_image_hosts), c.allowed)
        << c.picture;
  }
}

// Against a scripted userinfo endpoint of its own: what the answer may hold.
std::string refresh_against(const Reply& reply) {
  // A new folder and server for each reply, so no cached record or earlier request can affect the
  // result.
  testing::TempDir dir;
  HttpsServer server;
  server.on(Route::get("/oauth2/userinfo"), reply);
  // The client has to be given the test server's own CA file, or the TLS handshake would fail and
  // every case would read "Network".
  const AuthClient client = *new_auth_client(
      AuthConfig{*parse_url(server.base_url()), FakeIdentityService::client_id,
                 FakeIdentityService::audience},
      {.client_version = FakeIdentityService::client_version, .trust = TrustAnchor::file(server.ca_file())});
  std::string outcome = outcome_of(refresh_profile(dir.path(), client, "sub", "token"));
  // Checked for every reply, so the error cases also prove that the token was sent in bearer form.
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer token");
  return outcome;
}

TEST(UserinfoAnswers, StatusAndBodyDecideTheError) {
  // The empty frame {"p":""} is 8 bytes, so the padding is 65536 - 8 = 65528 spaces and the first
  // padded body is exactly 64 KiB. The second adds one space inside the string and comes to 65537
  // bytes: still valid JSON, refused for its size alone.
  const std::string padding_for_64k(max_userinfo_bytes - std::string_view(R"({"p":""})").size(), ' ');
  struct Case {
    Reply reply;
    std::string outcome;
  };
  // The 302 must come back as a rejection, which shows that redirects are not followed. An object
  // without any known member is a valid answer and gives an empty profile; an array is valid JSON
  // but not an object.
  const Case cases[] = {
      {Reply::with_status(401), "Expired"},
      {Reply::with_status(403), "Expired"},
      {Reply::with_status(500), "Rejected(\"500 Internal Server Error\")"},
      {Reply::with_status(302).header("Location", "https://elsewhere/"), "Rejected(\"302 Found\")"},
      {Reply::ok(R"({"p":")" + padding_for_64k + R"("})"), "email -, avatar -, flags"},
      {Reply::ok(R"({"p":")" + padding_for_64k + R"( "})"), "Invalid"},
      {Reply::ok(R"(["email","a@b.c"])"), "Invalid"},
      {Reply::ok("not json"), "Invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(refresh_against(c.reply), c.outcome) << c.outcome;
}

TEST(UserinfoAnswers, NoAnswerIsNetwork) {
  std::string issuer;
  {
    // The server lives only in this block. Its address stays well formed afterwards, but nothing
    // answers there.
    HttpsServer gone;
    issuer = gone.base_url();
  }
  const AuthClient client = *new_auth_client(
      AuthConfig{*parse_url(issuer), FakeIdentityService::client_id, FakeIdentityService::audience}, {});
  testing::TempDir dir;
  EXPECT_EQ(outcome_of(refresh_profile(dir.path(), client, "sub", "token")), "Network");
}

// A member of the wrong type or size is dropped without failing the refresh or affecting the other
// members.
TEST(UserinfoAnswers, UnusableMembersCountAsAbsent) {
  std::string twenty;
  // Builds "f0","f1" and so on up to "f19". Only the first max_profile_flags of them, f0 to f15,
  // may survive.
  for (int i = 0; i < 20; ++i) twenty += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\"";
  struct Case {
    std::string body;
    std::string outcome;
  };
  const std::string long_email = "\"" + std::string(316, 'a') + "@b.co\"";  // 321 bytes
  // Cutting one letter after the opening quote turns the 321-byte address into one of 320, the
  // longest accepted. In the last case each bad flag is skipped by itself: a capital letter, a
  // number, an empty string, null, and 41 letters where 40 is the limit. The good ones keep their
  // order.
  const Case cases[] = {
      {R"({"email":"no-at-sign","tavrin_flags":"staff","picture":7})", "email -, avatar -, flags"},
      {R"({"email":)" + long_email + "}", "email -, avatar -, flags"},
      {R"({"email":)" + long_email.substr(0, 1) + long_email.substr(2) + "}",
       "email aa\u2022\u2022\u2022@b\u2022\u2022\u2022.co, avatar -, flags"},
      {R"({"tavrin_flags":[)" + twenty + "]}",
       "email -, avatar -, flags f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12 f13 f14 f15"},
      {R"({"tavrin_flags":["Staff",3,"","staff",null,")" + std::string(41, 'a') + R"(","vip_max"]})",
       "email -, avatar -, flags staff vip_max"},
  };
  for (const Case& c : cases) EXPECT_EQ(refresh_against(Reply::ok(c.body)), c.outcome) << c.body;
}

// ---- The cache on its own

TEST(ProfileCache, NeverRefreshedAccountHasAnEmptyProfile) {
  testing::TempDir dir;
  EXPECT_EQ(load_profile(dir.path(), "sub"), AccountProfile{});
}

TEST(ProfileCache, PictureWithAnyOtherFileNameIsDroppedAlone) {
  testing::TempDir dir;
  const std::string good = std::string(64, 'a') + "-" + std::string(16, '0') + ".png";
  // The closing check needs this file on disk, because a profile gives an avatar only for an
  // existing regular file.
  testing::write_file(dir / good, png);
  // The accepted form is 85 characters here: 64 lower-case hex digits, a dash, 16 hex digits and
  // ".png". Most entries break it in one place only, such as a folder in front, upper-case digits,
  // 15 digits instead of 16, or a second extension.
  const std::string names[] = {
      "../" + good,
      "a/" + good,
      ".",
      "..",
      std::string(120, 'a'),
      std::string(64, 'A') + "-" + std::string(16, '0') + ".png",
      std::string(64, 'a') + "-" + std::string(15, '0') + ".png",
      std::string(64, 'a') + "-" + std::string(16, '0') + ".bmp",
      std::string(64, 'a') + "-" + std::string(16, '0') + ".png.png",
      std::string(64, 'a') + "_" + std::string(16, '0') + ".png",
  };
  for (const std::string& name : names) {
    EXPECT_FALSE(is_avatar_file_name(name)) << name;
    // Overwrites the same record on each pass. The names hold no quote or backslash, so they can
    // be pasted into the JSON unescaped.
    testing::write_file(profile_record_path(dir.path(), "sub"),
                        R"({"picture":{"url":"https://a/b","file":")" + name +
                            R"("},"email":"al•••@e•••.org","flags":["staff"]})");
    const auto record = read_profile_record(dir.path(), "sub");
    ASSERT_TRUE(record) << name;
    // The masked e-mail and the flags must survive a bad picture, as a dropped record would blank
    // the whole profile.
    EXPECT_EQ(*record, (ProfileRecord{std::nullopt, "al•••@e•••.org", {"staff"}})) << name;
  }
  EXPECT_TRUE(is_avatar_file_name(good));
  testing::write_file(profile_record_path(dir.path(), "sub"), R"({"picture":{"url":"https://a/b","file":")" +
                                                                  good + R"("},"email":null,"flags":[]})");
  EXPECT_EQ(load_profile(dir.path(), "sub").avatar, dir / good);
}

// Pins the name to the well-known SHA-256 digest of "abc". Any change to the naming would leave
// the records already on disk unfound.
TEST(ProfileCache, RecordIsNamedByTheSubjectsHash) {
  EXPECT_EQ(
      profile_record_path("/p", "abc"),
      std::filesystem::path("/p/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json"));
}

TEST(ImageTypes, FirstBytesNameTheType) {
  struct Case {
    std::string bytes;
    std::optional<std::string_view> extension;
  };
  // A WebP file has four size bytes between "RIFF" and "WEBP", so all 12 bytes are needed and 11
  // are not enough. Those four are non-zero here because a std::string built from a literal ends
  // at the first zero byte. Two bytes of a JPEG signature are likewise too few.
  const Case cases[] = {
      {"GIF87a", "gif"},
      {"\x89PNG", "png"},
      {"\xFF\xD8\xFF\xE0", "jpg"},
      {"RIFF\x01\x02\x03\x04WEBP", "webp"},
      {"RIFF\x01\x02\x03\x04WEB", std::nullopt},
      {"BM\x36", std::nullopt},
      {"\xFF\xD8", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(image_extension(c.bytes), c.extension) << c.bytes;
}

}  // namespace
}  // namespace tavrin::core::auth
