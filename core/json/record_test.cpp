/*
 * Checks the record, enum, tagged union and custom codecs through from_json(), to_json() and
 * try_to_json(). Sample types come first, with descriptions that the codecs find by
 * argument-dependent lookup on Tag; the tests then compare values, whole output texts and whole
 * error texts with their positions. The descriptions are function-local statics that nothing
 * changes after construction, so the tests do not depend on the order they run in. A changed key
 * order, message or default in a sample type shows up as a failed text comparison further down.
 */
#include "core/json/record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/non_unicode_path_test_support.h"

namespace tavrin::core::json {
namespace {

// Records shaped like the launcher's own, to show the binding API at work.

enum class Scene { Dusk, Moonlit };
// The codec casts between these values and positions in the name list, so a new value needs its
// wire name at the same position: Fr is 2 and "fr" is names[2].
enum class Language { En, Es, Fr };
enum class GraphicsApi { Dx12, Vulkan, Metal };

// Returns a reference to a static because the EnumType concept accepts exactly `const Enum<T>&`;
// returning by value would leave Scene without a codec. Reading "moonlit" finds index 1 and casts
// it to Scene::Moonlit.
const Enum<Scene>& json_enum(Tag<Scene>) {
  static const Enum<Scene> e{"Scene", {"dusk", "moonlit"}};
  return e;
}
const Enum<Language>& json_enum(Tag<Language>) {
  static const Enum<Language> e{"Language", {"en", "es", "fr"}};
  return e;
}
const Enum<GraphicsApi>& json_enum(Tag<GraphicsApi>) {
  static const Enum<GraphicsApi> e{"GraphicsApi", {"dx12", "vulkan", "metal"}};
  return e;
}

// Every key optional, unknown keys ignored, written pretty.
struct Preferences {
  // Unsigned 32-bit, so -1 is refused with "expected u32" and does not wrap around.
  std::uint32_t schema = 1;
  std::string selected_server;
  Scene scene = Scene::Dusk;
  bool show_character = true;
  bool restart_after_update = false;
  bool auto_update = true;
  bool parallel_downloads = true;
  // These three are written as null when empty, and both null and a missing key read back as
  // empty.
  std::optional<std::filesystem::path> dev_game_path;
  std::optional<Language> language;
  std::optional<GraphicsApi> graphics_api;
  bool operator==(const Preferences&) const = default;
};

// The order of the fields is the order of the written keys, which the layout test pins down.
// Neither policy is set, so the defaults of Record apply: unknown keys are skipped and the array
// form is accepted.
const Record<Preferences>& json_record(Tag<Preferences>) {
  using P = Preferences;
  static const Record<P> record{
      .name = "Preferences",
      .fields = {optional<&P::schema>("schema"), optional<&P::selected_server>("selected_server"),
                 optional<&P::scene>("scene"), optional<&P::show_character>("show_character"),
                 optional<&P::restart_after_update>("restart_after_update"),
                 optional<&P::auto_update>("auto_update"),
                 optional<&P::parallel_downloads>("parallel_downloads"),
                 optional<&P::dev_game_path>("dev_game_path"), optional<&P::language>("language"),
                 optional<&P::graphics_api>("graphics_api")},
  };
  return record;
}

// One element of accounts.json: all keys required, unknown keys ignored.
struct StoredAccount {
  std::string sub;
  std::string name;
  // Signed, so the -1 in the accounts test survives a round trip.
  std::int64_t last_used = 0;
  bool operator==(const StoredAccount&) const = default;
};

// The field order also decides which absent key is reported first and how an array is read:
// ["s","n",5] gives sub, name and last_used in turn.
const Record<StoredAccount>& json_record(Tag<StoredAccount>) {
  static const Record<StoredAccount> record{
      .name = "StoredAccount",
      .fields = {required<&StoredAccount::sub>("sub"), required<&StoredAccount::name>("name"),
                 required<&StoredAccount::last_used>("last_used")},
  };
  return record;
}

// Unknown keys refused, nested and nullable.
struct StoredPicture {
  std::string url;
  std::string file;
  bool operator==(const StoredPicture&) const = default;
};
struct ProfileRecord {
  std::optional<StoredPicture> picture;
  std::optional<std::string> email;
  // Required by the record below although an empty list is its default, so the key must be present
  // even when there is nothing in it.
  std::vector<std::string> flags;
  bool operator==(const ProfileRecord&) const = default;
};

const Record<StoredPicture>& json_record(Tag<StoredPicture>) {
  static const Record<StoredPicture> record{
      .name = "StoredPicture",
      .fields = {required<&StoredPicture::url>("url"), required<&StoredPicture::file>("file")},
      .unknown_keys = UnknownKeys::Refuse,
  };
  return record;
}
// The refusal covers this record's own keys. Keys inside "picture" are judged by the description
// of StoredPicture, which happens to refuse unknown ones as well.
const Record<ProfileRecord>& json_record(Tag<ProfileRecord>) {
  static const Record<ProfileRecord> record{
      .name = "ProfileRecord",
      .fields = {optional<&ProfileRecord::picture>("picture"), optional<&ProfileRecord::email>("email"),
                 required<&ProfileRecord::flags>("flags")},
      .unknown_keys = UnknownKeys::Refuse,
  };
  return record;
}

// launcher-state.json: a required and a defaulted unsigned key, others refused.
struct State {
  std::uint64_t floor = 0;
  std::uint64_t rejected = 0;
  bool operator==(const State&) const = default;
};
// With `rejected` optional and last, the short array [3] is a complete State{3, 0}.
const Record<State>& json_record(Tag<State>) {
  static const Record<State> record{
      .name = "State",
      .fields = {required<&State::floor>("floor"), optional<&State::rejected>("rejected")},
      .unknown_keys = UnknownKeys::Refuse,
  };
  return record;
}

// A release record: strict, and never read from the array form.
struct IndexRef {
  std::string sha256;
  std::uint64_t size = 0;
  std::string url;
};
struct RawRoot {
  std::uint64_t sequence = 0;
  IndexRef index;
};
// The name given here, and not the C++ type's, appears in errors: "expected struct RawIndexRef".
// The two policies match what strict_record() would set.
const Record<IndexRef>& json_record(Tag<IndexRef>) {
  static const Record<IndexRef> record{
      .name = "RawIndexRef",
      .fields = {required<&IndexRef::sha256>("sha256"), required<&IndexRef::size>("size"),
                 required<&IndexRef::url>("url")},
      .unknown_keys = UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}
// Switching off the array form here does not reach into `index`; IndexRef needs its own setting,
// and the array form test checks both.
const Record<RawRoot>& json_record(Tag<RawRoot>) {
  static const Record<RawRoot> record{
      .name = "RawRoot",
      .fields = {required<&RawRoot::sequence>("sequence"), required<&RawRoot::index>("index")},
      .unknown_keys = UnknownKeys::Refuse,
      .array_form = false,
  };
  return record;
}

// The pipe's messages: internally tagged by "type".
struct Hello {
  std::string nonce;
  bool operator==(const Hello&) const = default;
};
struct GetToken {
  bool operator==(const GetToken&) const = default;
};
// A type derived from std::variant works because detail::as_variant() deduces the base class from
// it. The inherited constructors allow Request(GetToken{}), and the codec's emplace sets the
// alternative through the base.
struct Request : std::variant<Hello, GetToken> {
  using variant::variant;
};
const Record<Hello>& json_record(Tag<Hello>) {
  static const Record<Hello> record{.name = "Hello", .fields = {required<&Hello::nonce>("nonce")}};
  return record;
}
// No fields at all: the object form needs just the tag, and the array form is ["get_token"].
const Record<GetToken>& json_record(Tag<GetToken>) {
  static const Record<GetToken> record{.name = "GetToken"};
  return record;
}
// The names follow the order of the variant's alternatives: "hello" is index 0 and so creates a
// Hello. Swapping either list alone would read and write the wrong alternative. No alternative may
// have a key called "type", as the tag uses it.
const TaggedUnion<Request>& json_union(Tag<Request>) {
  static const TaggedUnion<Request> u{"Request", "type", {"hello", "get_token"}};
  return u;
}

enum class ErrorCode { InvalidGrant, Unavailable };
const Enum<ErrorCode>& json_enum(Tag<ErrorCode>) {
  static const Enum<ErrorCode> e{"ErrorCode", {"invalid_grant", "unavailable"}};
  return e;
}
struct TokenReply {
  std::string access_token;
  std::int64_t expires_at = 0;
};
struct ErrorReply {
  ErrorCode code = ErrorCode::Unavailable;
};
struct IpcReply : std::variant<TokenReply, ErrorReply> {
  using variant::variant;
};
const Record<TokenReply>& json_record(Tag<TokenReply>) {
  static const Record<TokenReply> record{
      .name = "TokenReply",
      .fields = {required<&TokenReply::access_token>("access_token"),
                 required<&TokenReply::expires_at>("expires_at")},
  };
  return record;
}
const Record<ErrorReply>& json_record(Tag<ErrorReply>) {
  static const Record<ErrorReply> record{.name = "ErrorReply",
                                         .fields = {required<&ErrorReply::code>("code")}};
  return record;
}
// "token" stands for index 0, TokenReply, and "error" for index 1, ErrorReply.
const TaggedUnion<IpcReply>& json_union(Tag<IpcReply>) {
  static const TaggedUnion<IpcReply> u{"IpcReply", "type", {"token", "error"}};
  return u;
}

// A record with a map member.
struct Upload {
  std::string slot;
  // std::map sorts its keys, so the order in which headers were read is not kept.
  std::map<std::string, std::string> headers;
};
const Record<Upload>& json_record(Tag<Upload>) {
  static const Record<Upload> record{
      .name = "Upload",
      .fields = {required<&Upload::slot>("slot"), required<&Upload::headers>("headers")},
  };
  return record;
}

// One string or a list of strings, kept in the form it was read in: a value
// type with a codec of its own.
struct Audience {
  std::vector<std::string> values;
  // Remembers the form for the writer, because ["a"] and "a" otherwise hold the same values. It
  // starts false, so an Audience filled in by code is written as a list.
  bool single = false;
};

}  // namespace

// The unnamed namespace is closed around this specialisation because it has to stand in the
// namespace of Codec itself. It must also come before the record of IdClaims, whose
// required<&IdClaims::aud> makes use of Codec<Audience>.
template <>
struct Codec<Audience> {
  static Result read(Reader& in, Audience& out) {
    // Checked as JSON first, so a syntax error is reported as such; then
    // tried as each form in turn.
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    const Reader::Mark start = in.mark();
    // Walks over the whole value once to find syntax errors: [1,] fails here with "trailing comma"
    // and never reaches the general message below.
    if (auto r = in.skip_value(); !r) return r;
    // Kept for the failure path, since a list that fails part way leaves the reader inside the
    // array.
    const Reader::Mark end = in.mark();
    in.rewind(start);
    if (*kind == Kind::String) {
      out.single = true;
      // Gives values[0] a place to be read into and drops any further elements.
      out.values.resize(1);
      // The `json::` is needed: inside this struct a plain `read` finds the member function, which
      // hides the templates of the namespace.
      return json::read(in, out.values[0]);
    }
    // The error of a failed element is dropped on purpose. For ["a",5] the caller gets the message
    // below, placed at the '[' and not at the 5.
    if (*kind == Kind::Array && json::read(in, out.values)) return {};
    // Puts the reader behind the value, where a successful read would have left it; the error
    // still takes its position from `start`.
    in.rewind(end);
    return std::unexpected(
        in.data_error(start.offset, "data did not match any variant of untagged enum Audience"));
  }
  static void write(Writer& out, const Audience& audience) {
    // A single value is written bare when there is exactly one; with none or several the list form
    // is used, whatever `single` says.
    if (audience.single && audience.values.size() == 1) {
      out.string(audience.values[0]);
    } else {
      json::write(out, audience.values);
    }
  }
};

namespace {

struct IdClaims {
  std::string sub;
  Audience aud;
};
const Record<IdClaims>& json_record(Tag<IdClaims>) {
  static const Record<IdClaims> record{
      .name = "IdClaims",
      .fields = {required<&IdClaims::sub>("sub"), required<&IdClaims::aud>("aud")},
  };
  return record;
}

// The error's full text, or "ok".
template <typename T>
std::string error_of(std::string_view text) {
  // from_json() also calls finish(), so text after the value is reported here as an error too.
  auto value = from_json<T>(text);
  return value ? "ok" : value.error().text();
}

struct ErrorCase {
  std::string_view input;
  // An instance of error_of<T>. They share one signature for all T, which lets one table mix cases
  // for different record types.
  std::string (*read)(std::string_view);
  std::string_view expected;
};

// Columns count from 1. In {"rejected":1} the reader stands at offset 14 after the closing brace;
// read_members() takes one off to point at the brace, offset 13, which is column 14.
TEST(JsonRecord, RefusesBadRecordsWithExactTextsAndPositions) {
  const ErrorCase cases[] = {
      // A repeated or unknown key points at its opening quote.
      {R"({"floor":1,"floor":2})", error_of<State>, "duplicate field `floor` at line 1 column 12"},
      {R"({"floor":1,"x":2})", error_of<State>,
       "unknown field `x`, expected one of `floor`, `rejected` at line 1 column 12"},
      {R"({"picture":{"url":"u","file":"f","size":1},"flags":[]})", error_of<ProfileRecord>,
       "unknown field `size`, expected one of `url`, `file` at line 1 column 34"},
      // A missing key points at the record's closing brace.
      {R"({"rejected":1})", error_of<State>, "missing field `floor` at line 1 column 14"},
      {"{\n  \"sub\": \"a\"\n}", error_of<StoredAccount>, "missing field `name` at line 3 column 1"},
      {R"({"picture":{"url":"u"},"flags":[]})", error_of<ProfileRecord>,
       "missing field `file` at line 1 column 22"},
      // A wrong type points at the value and names only its JSON type.
      {R"({"floor":"secret-token"})", error_of<State>,
       "invalid type: string, expected u64 at line 1 column 10"},
      {R"({"show_character":null})", error_of<Preferences>,
       "invalid type: null, expected a boolean at line 1 column 19"},
      {R"({"sub":"a","name":7,"last_used":1})", error_of<StoredAccount>,
       "invalid type: integer, expected a string at line 1 column 19"},
      {R"({"sub":"a","name":"b","last_used":1.0})", error_of<StoredAccount>,
       "invalid type: floating point, expected i64 at line 1 column 35"},
      {R"({"schema":-1})", error_of<Preferences>,
       "invalid value: negative integer, expected u32 at line 1 column 11"},
      {R"({"picture":"me@example.com","flags":[]})", error_of<ProfileRecord>,
       "invalid type: string, expected struct StoredPicture at line 1 column 12"},
      {R"({"flags":{}})", error_of<ProfileRecord>,
       "invalid type: object, expected an array at line 1 column 10"},
      {R"({"scene":1})", error_of<Preferences>,
       "invalid type: integer, expected enum Scene at line 1 column 10"},
      {"1", error_of<State>, "invalid type: integer, expected struct State at line 1 column 1"},
      {R"({"sub":"a","name":"b","last_used":1})", error_of<std::vector<StoredAccount>>,
       "invalid type: object, expected an array at line 1 column 1"},
      // An unknown enum name is named, with the accepted ones.
      {R"({"language":"EN"})", error_of<Preferences>,
       "unknown variant `EN`, expected one of `en`, `es`, `fr` at line 1 column 13"},
      // After the value only white space.
      {"{\"floor\":1}\n{}", error_of<State>, "trailing characters at line 2 column 1"},
      // Syntax errors inside ignored values still count.
      {R"({"theme":[1,}], "scene":"dusk"})", error_of<Preferences>, "expected value at line 1 column 13"},
  };
  // EXPECT and not ASSERT, so one wrong text does not hide the rest; the input is printed to tell
  // which case failed.
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(c.read(c.input), c.expected) << c.input;
  }
}

TEST(JsonRecord, NestingLimitCountsEveryLevel) {
  // The record is level 1, so 127 arrays fit inside an ignored key...
  const auto with_theme = [](std::size_t depth) {
    // The prefix {"theme": is 9 characters long, so the bracket of array n stands in column 9 + n.
    // The 128th is therefore at column 137, as the second check expects.
    return R"({"theme":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_EQ(error_of<Preferences>(with_theme(127)), "ok");
  // ...and one more is refused at its bracket.
  EXPECT_EQ(error_of<Preferences>(with_theme(128)), "recursion limit exceeded at line 1 column 137");
}

TEST(JsonRecord, MissingOptionalKeysKeepTheirDefaults) {
  auto empty = from_json<Preferences>("{}");
  ASSERT_TRUE(empty) << empty.error().text();
  // from_json() starts from a value-initialised Preferences, and read_members() does not touch
  // members whose keys are absent, so an empty object equals the defaults.
  EXPECT_EQ(*empty, Preferences{});

  auto state = from_json<State>(R"({"floor":7})");
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (State{7, 0}));

  // An explicit null empties an optional member, which gives the same result as leaving the key
  // out. `flags` is required and has to be there.
  auto profile = from_json<ProfileRecord>(R"({"picture":null,"email":null,"flags":[]})");
  ASSERT_TRUE(profile);
  EXPECT_EQ(*profile, ProfileRecord{});

  // "theme" is unknown and skipped with its nested value; the key after it must still be read
  // properly.
  auto prefs = from_json<Preferences>(R"({"language":null,"theme":{"x":[1,2]},"scene":"moonlit"})");
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->language, std::nullopt);
  EXPECT_EQ(prefs->scene, Scene::Moonlit);
}

TEST(JsonRecord, PreferencesLayoutIsByteForByte) {
  // The whole text is spelt out so that a change in key order, indentation, null handling or the
  // final line break is noticed.
  const std::string defaults = to_json(Preferences{}, Layout::Pretty);
  EXPECT_EQ(defaults,
            "{\n"
            "  \"schema\": 1,\n"
            "  \"selected_server\": \"\",\n"
            "  \"scene\": \"dusk\",\n"
            "  \"show_character\": true,\n"
            "  \"restart_after_update\": false,\n"
            "  \"auto_update\": true,\n"
            "  \"parallel_downloads\": true,\n"
            "  \"dev_game_path\": null,\n"
            "  \"language\": null,\n"
            "  \"graphics_api\": null\n"
            "}\n");

  // An unknown key read is gone when the record is written again.
  auto read = from_json<Preferences>(R"({"theme":"dark"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(to_json(*read, Layout::Pretty), defaults);
}

TEST(JsonRecord, AccountsLayoutIsByteForByte) {
  // The accented letter checks that text outside ASCII is written as itself and not as a JSON
  // escape: both this value and the expected text hold the real character.
  const std::vector<StoredAccount> accounts = {{"sub-1", "Ada", 1700000000}, {"sub-2", "B\u00e9a", -1}};
  const std::string text = to_json(accounts, Layout::Pretty);
  EXPECT_EQ(text,
            "[\n"
            "  {\n"
            "    \"sub\": \"sub-1\",\n"
            "    \"name\": \"Ada\",\n"
            "    \"last_used\": 1700000000\n"
            "  },\n"
            "  {\n"
            "    \"sub\": \"sub-2\",\n"
            "    \"name\": \"B\u00e9a\",\n"
            "    \"last_used\": -1\n"
            "  }\n"
            "]\n");
  EXPECT_EQ(from_json<std::vector<StoredAccount>>(text).value(), accounts);

  // An empty list stays on one line even in the pretty layout, with just the final line break
  // added.
  EXPECT_EQ(to_json(std::vector<StoredAccount>{}, Layout::Pretty), "[]\n");
  EXPECT_TRUE(from_json<std::vector<StoredAccount>>("[]\n").value().empty());
}

TEST(JsonRecord, RoundTripsInBothLayouts) {
  Preferences prefs;
  // The quotes inside the value make the writer escape and the reader undo it.
  prefs.selected_server = "eu-1 \"main\"";
  prefs.scene = Scene::Moonlit;
  prefs.show_character = false;
  // The u8 literal gives std::filesystem::path its text as UTF-8 on any platform, whatever its
  // native encoding.
  prefs.dev_game_path = std::filesystem::path(u8"/opt/t\u00e4vrin/game");
  prefs.language = Language::Fr;
  prefs.graphics_api = GraphicsApi::Vulkan;
  for (Layout layout : {Layout::Compact, Layout::Pretty}) {
    auto back = from_json<Preferences>(to_json(prefs, layout));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, prefs);
  }
  EXPECT_EQ(to_json(prefs),
            R"({"schema":1,"selected_server":"eu-1 \"main\"","scene":"moonlit","show_character":false,)"
            R"("restart_after_update":false,"auto_update":true,"parallel_downloads":true,)"
            "\"dev_game_path\":\"/opt/t\u00e4vrin/game\",\"language\":\"fr\",\"graphics_api\":\"vulkan\"}");

  const ProfileRecord profile{
      StoredPicture{"https://cdn/a.png", "a.png"}, "m\u2022\u2022\u2022@x.org", {"beta"}};
  const std::string compact = to_json(profile);
  EXPECT_EQ(compact,
            "{\"picture\":{\"url\":\"https://cdn/a.png\",\"file\":\"a.png\"},"
            "\"email\":\"m\u2022\u2022\u2022@x.org\",\"flags\":[\"beta\"]}");
  EXPECT_EQ(from_json<ProfileRecord>(compact).value(), profile);
  // Empty optionals appear as null and the empty list as [], so the output always contains the
  // required `flags` and can be read back.
  EXPECT_EQ(to_json(ProfileRecord{}), R"({"picture":null,"email":null,"flags":[]})");
}

TEST(JsonRecord, ArrayFormReadsValuesInKeyOrder) {
  EXPECT_EQ(from_json<StoredAccount>(R"(["s","n",5])").value(), (StoredAccount{"s", "n", 5}));
  // After the 3 the array ends with bit 0 of `seen` set. read_missing() finds no other required
  // field, so `rejected` keeps its 0.
  EXPECT_EQ(from_json<State>("[3]").value(), (State{3, 0}));
  // In ["s","n"] bits 0 and 1 are set and `last_used`, bit 2, is missing, reported at the ']' in
  // column 9. With a fourth value the position is that of the 6 in column 13, not of the space
  // before it.
  const ErrorCase cases[] = {
      {R"(["s","n"])", error_of<StoredAccount>, "missing field `last_used` at line 1 column 9"},
      {R"(["s","n",5, 6])", error_of<StoredAccount>,
       "invalid length, expected struct StoredAccount with 3 elements at line 1 column 13"},
      {R"(["s",1,5])", error_of<StoredAccount>,
       "invalid type: integer, expected a string at line 1 column 6"},
      // Records that switch it off refuse it as a type, nested or not.
      {R"(["ab",1,"u"])", error_of<IndexRef>,
       "invalid type: array, expected struct RawIndexRef at line 1 column 1"},
      {R"({"sequence":1,"index":["ab",1,"u"]})", error_of<RawRoot>,
       "invalid type: array, expected struct RawIndexRef at line 1 column 23"},
      {"[1,{}]", error_of<RawRoot>, "invalid type: array, expected struct RawRoot at line 1 column 1"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(c.read(c.input), c.expected) << c.input;
  }
  // The object form still works with the array form off, and with the keys in reverse order on
  // both levels.
  EXPECT_EQ(error_of<RawRoot>(R"({"index":{"url":"u","size":1,"sha256":"ab"},"sequence":1})"), "ok");
}

TEST(JsonRecord, MapMembersAreWrittenInKeyOrderAndRefuseRepeatedKeys) {
  // The headers arrive with "x-b" first and are written with "content-length" first. "extra" is
  // unknown and does not come back.
  auto upload =
      from_json<Upload>(R"({"extra":[1],"slot":"log","headers":{"x-b":"2","content-length":"10"}})");
  ASSERT_TRUE(upload) << upload.error().text();
  EXPECT_EQ(to_json(*upload), R"({"slot":"log","headers":{"content-length":"10","x-b":"2"}})");

  // The position is that of the second "h", because the map codec keeps the key's offset before it
  // looks for a repeat.
  EXPECT_EQ(error_of<Upload>(R"({"slot":"a","headers":{"h":"1","h":"2"}})"),
            "duplicate field `h` at line 1 column 32");
}

TEST(JsonTaggedUnion, ReadsTheTagWhereverItStands) {
  auto first = from_json<Request>(R"({"type":"hello","nonce":"00ff"})");
  // The "type" inside "x" must not be taken for the tag: the first pass skips that value whole.
  // Once the real tag is found at the end, the reader goes back to the start and reads the object
  // as a Hello, skipping "type" and the unknown "x".
  auto last = from_json<Request>(R"({"nonce":"00ff","x":{"type":1},"type":"hello"})");
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(last) << last.error().text();
  EXPECT_EQ(std::get<Hello>(*first).nonce, "00ff");
  EXPECT_EQ(std::get<Hello>(*last).nonce, "00ff");

  // The carriage return and line feed after the value count as white space. "extra" is ignored by
  // the policy of GetToken, which has no keys of its own.
  auto get = from_json<Request>("{\"type\":\"get_token\",\"extra\":[1,2]}\r\n");
  ASSERT_TRUE(get);
  EXPECT_TRUE(std::holds_alternative<GetToken>(*get));

  // In the array form the tag is the first element and the alternative's values follow, so nothing
  // needs to be read twice.
  EXPECT_TRUE(std::holds_alternative<GetToken>(from_json<Request>(R"(["get_token"])").value()));
  EXPECT_EQ(std::get<Hello>(from_json<Request>(R"(["hello","abc"])").value()).nonce, "abc");
}

TEST(JsonTaggedUnion, RefusesBadTagsWithExactTexts) {
  // A wrong, missing or repeated tag is found while searching for it, before any alternative is
  // created; a repeat is refused even when both names agree. The faults in "nonce" come from the
  // second pass, by the rules of Hello. Names are compared exactly, so "Hello" does not match
  // "hello".
  const ErrorCase cases[] = {
      {R"({"type":"hello"})", error_of<Request>, "missing field `nonce` at line 1 column 16"},
      {R"({"type":"hello","nonce":"a","nonce":"b"})", error_of<Request>,
       "duplicate field `nonce` at line 1 column 29"},
      {R"({"type":"hello","type":"hello","nonce":"a"})", error_of<Request>,
       "duplicate field `type` at line 1 column 17"},
      {R"({"type":"Hello","nonce":"a"})", error_of<Request>,
       "unknown variant `Hello`, expected one of `hello`, `get_token` at line 1 column 9"},
      {R"({"type":5})", error_of<Request>,
       "invalid type: integer, expected variant identifier at line 1 column 9"},
      {R"({"nonce":"a"})", error_of<Request>, "missing field `type` at line 1 column 13"},
      {R"({"type":"get_token"}{"type":"get_token"})", error_of<Request>,
       "trailing characters at line 1 column 21"},
      {R"("hello")", error_of<Request>,
       "invalid type: string, expected internally tagged enum Request at line 1 column 1"},
      {R"(["hello"])", error_of<Request>, "missing field `nonce` at line 1 column 9"},
      {"[]", error_of<Request>, "missing field `type` at line 1 column 2"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(c.read(c.input), c.expected) << c.input;
  }
}

TEST(JsonTaggedUnion, WritesTheTagFirst) {
  EXPECT_EQ(to_json(IpcReply(ErrorReply{ErrorCode::Unavailable})),
            R"({"type":"error","code":"unavailable"})");
  EXPECT_EQ(to_json(IpcReply(TokenReply{"a\"b\\c\x01", -5})),
            R"({"type":"token","access_token":"a\"b\\c\u0001","expires_at":-5})");
  EXPECT_EQ(to_json(IpcReply(TokenReply{"t", 0})), R"({"type":"token","access_token":"t","expires_at":0})");
  // An alternative without fields leaves an object that holds just the tag.
  EXPECT_EQ(to_json(Request(GetToken{})), R"({"type":"get_token"})");
  auto back = from_json<IpcReply>(to_json(IpcReply(TokenReply{"t", 1700000000})));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<TokenReply>(*back).expires_at, 1700000000);
}

TEST(JsonRecord, PathsThatAreNotUnicodeAreRefusedOnlyByTheCheckedWriter) {
  Preferences prefs;
  prefs.dev_game_path = platform::non_unicode_path("/games");
  auto checked = try_to_json(prefs, Layout::Pretty);
  ASSERT_FALSE(checked);
  // The text has no line and column, unlike the reader's errors above.
  EXPECT_EQ(checked.error().text(), "path contains invalid UTF-8 characters");
  // The plain writer still gives valid JSON, with U+FFFD in place.
  const std::string separator = std::filesystem::path::preferred_separator == '\\' ? "\\\\" : "/";
  // The three bytes are U+FFFD in UTF-8. The quotes around the pattern make it match the whole
  // path, not a part of it.
  EXPECT_NE(to_json(prefs).find("\"/games" + separator + "\xEF\xBF\xBD\""), std::string::npos)
      << to_json(prefs);

  // Letters outside ASCII are no reason for refusal as long as the path is valid Unicode.
  prefs.dev_game_path = std::filesystem::path(u8"/games/t\u00e4vrin");
  EXPECT_TRUE(try_to_json(prefs));
}

TEST(JsonRecord, CustomCodecsReadTheirOwnForms) {
  auto one = from_json<IdClaims>(R"({"sub":"s","aud":"a","exp":1})");
  ASSERT_TRUE(one) << one.error().text();
  EXPECT_TRUE(one->aud.single);
  EXPECT_EQ(one->aud.values, std::vector<std::string>{"a"});
  auto many = from_json<IdClaims>(R"({"aud":["a","b"],"sub":"s"})");
  ASSERT_TRUE(many);
  EXPECT_EQ(many->aud.values, (std::vector<std::string>{"a", "b"}));
  // The keys were read in the other order and are written in the record's; the list form is kept
  // here and the bare string in the next check.
  EXPECT_EQ(to_json(*many), R"({"sub":"s","aud":["a","b"]})");
  EXPECT_EQ(to_json(*one), R"({"sub":"s","aud":"a"})");

  // Column 18 is where the value of "aud" begins in all three inputs. The first two report it,
  // while the syntax error in the third is reported at its own place, the ']' in column 21.
  EXPECT_EQ(error_of<IdClaims>(R"({"sub":"s","aud":["a",5]})"),
            "data did not match any variant of untagged enum Audience at line 1 column 18");
  EXPECT_EQ(error_of<IdClaims>(R"({"sub":"s","aud":5})"),
            "data did not match any variant of untagged enum Audience at line 1 column 18");
  EXPECT_EQ(error_of<IdClaims>(R"({"sub":"s","aud":[1,]})"), "trailing comma at line 1 column 21");
}

}  // namespace
}  // namespace tavrin::core::json
