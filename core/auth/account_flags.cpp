/*
 * Reads flags out of an access token in two stages. decode_token_claims cuts out the payload,
 * decodes and parses it and checks the character flags; a failure at any of these steps gives
 * empty claims. resolve_flags then turns the claims into fixed-size sets and is lenient item by
 * item: an unknown name or unusable key is skipped and the rest kept. The lookups by index at the
 * end read that result.
 */
#include "core/auth/account_flags.h"

#include <set>
#include <utility>

#include "core/auth/base64url.h"
#include "core/json/record.h"

namespace tavrin::core::auth {

// These live outside the unnamed namespace, in the namespace of the flag types, where
// argument-dependent lookup on json::Tag<T> can find them.
const json::Record<CharacterFlags>& json_record(json::Tag<CharacterFlags>);
const json::Record<FeatureClaim>& json_record(json::Tag<FeatureClaim>);
const json::Record<FlagClaims>& json_record(json::Tag<FlagClaims>);

namespace {

using json::Reader;
using json::Result;

// A repeated key inside `v` or `s` keeps its last value, so these two are
// read by hand instead of by the map codec, which refuses repeats.
template <typename T>
Result read_last_wins(Reader& in, std::map<std::string, T>& out) {
  if (auto r = in.begin_object(); !r) return r;
  out.clear();
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    // An empty key marks the end of the object; a read error has already returned above.
    if (!*key) return {};
    // Copied before the value is read, so the name does not depend on the reader once that has
    // moved on.
    std::string name((*key)->name);
    T value{};
    if (auto r = json::read(in, value); !r) return r;
    // Assigning is what lets the last value win: {"1":"first","1":"last"} leaves "last", where
    // emplace would keep "first".
    out.insert_or_assign(std::move(name), std::move(value));
  }
}

Result read_variants(Reader& in, FeatureClaim& out) { return read_last_wins(in, out.v); }
Result read_switches(Reader& in, FeatureClaim& out) { return read_last_wins(in, out.s); }
void write_variants(json::Writer& out, const FeatureClaim& value) { json::write(out, value.v); }
void write_switches(json::Writer& out, const FeatureClaim& value) { json::write(out, value.s); }

bool is_world_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
// Narrower than a world name: no capitals and no hyphen, so "Staff" is refused as a flag while
// "eu-1_A" is a valid world.
bool is_flag_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

template <typename Predicate>
bool all_bytes(std::string_view text, Predicate predicate) {
  for (char c : text) {
    if (!predicate(c)) return false;
  }
  return true;
}

// All or nothing: one bad entry refuses the list, and decode_token_claims then drops the other
// claims with it.
bool character_flags_acceptable(const std::vector<CharacterFlags>& characters) {
  if (characters.size() > max_flagged_characters) return false;
  // The views point into `characters`, which must stay unchanged while the sets live. The key is
  // the pair, so character 1 may appear in two worlds but not twice in one.
  std::set<std::pair<std::string_view, std::uint32_t>> seen;
  for (const CharacterFlags& entry : characters) {
    if (entry.character == 0) return false;
    if (entry.world.empty() || entry.world.size() > max_world_bytes || !all_bytes(entry.world, is_world_byte))
      return false;
    if (!seen.emplace(entry.world, entry.character).second) return false;
    if (entry.flags.size() > max_character_flags) return false;
    std::set<std::string_view> flags;
    for (const std::string& flag : entry.flags) {
      if (flag.empty() || flag.size() > max_character_flag_bytes || !all_bytes(flag, is_flag_byte))
        return false;
      if (!flags.insert(flag).second) return false;
    }
  }
  // Measured on the list written out again, not on the token's own bytes, so spacing inside the
  // token does not count.
  return json::to_json(characters).size() <= max_character_flags_json_bytes;
}

// "+"? digits, fitting 32 bits.
std::optional<std::uint32_t> feature_key_index(std::string_view key) {
  // Only one plus goes: "+1" gives 1, "++1" fails at the second plus, and "+" alone is empty by
  // the next check. Leading zeros pass, so "01" is 1 too.
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `value` never comes near overflowing 64 bits, and "4294967297"
    // is refused instead of wrapping round to 1.
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// An unknown key inside an entry fails the parse, which empties the token's flags as a broken rule
// does.
const json::Record<CharacterFlags>& json_record(json::Tag<CharacterFlags>) {
  static const json::Record<CharacterFlags> record{
      .name = "CharacterFlags",
      .fields = {json::required<&CharacterFlags::world>("world"),
                 json::required<&CharacterFlags::character>("character"),
                 json::required<&CharacterFlags::flags>("flags")},
      .unknown_keys = json::UnknownKeys::Refuse,
  };
  return record;
}

// `v` and `s` go through the hand-written readers so that repeated keys are accepted; both may be
// absent.
const json::Record<FeatureClaim>& json_record(json::Tag<FeatureClaim>) {
  static const json::Record<FeatureClaim> record{
      .name = "FeatureClaim",
      .fields = {json::optional<&FeatureClaim::b>("b"),
                 json::Field<FeatureClaim>{"v", false, &read_variants, &write_variants},
                 json::Field<FeatureClaim>{"s", false, &read_switches, &write_switches}},
      .unknown_keys = json::UnknownKeys::Ignore,
  };
  return record;
}

// Unknown keys are ignored here because a token's payload also carries claims such as `sub` and
// `exp`.
const json::Record<FlagClaims>& json_record(json::Tag<FlagClaims>) {
  static const json::Record<FlagClaims> record{
      .name = "FlagClaims",
      .fields = {json::optional<&FlagClaims::tavrin_character_flags>("tavrin_character_flags"),
                 json::optional<&FlagClaims::tavrin_flags>("tavrin_flags"),
                 json::optional<&FlagClaims::tavrin_features>("tavrin_features")},
      .unknown_keys = json::UnknownKeys::Ignore,
  };
  return record;
}

FlagClaims decode_token_claims(std::string_view token) {
  const std::size_t first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return {};
  std::string_view piece = token.substr(first_dot + 1);
  // Without a second dot, find gives npos and the whole rest is the payload, so a token of two
  // pieces is read as well.
  piece = piece.substr(0, piece.find('.'));
  const auto payload = base64url_decode_lenient(piece);
  if (!payload) return {};
  auto claims = json::from_json<FlagClaims>(*payload);
  if (!claims || !character_flags_acceptable(claims->tavrin_character_flags)) return {};
  return std::move(*claims);
}

ResolvedFlags resolve_flags(const FlagClaims& claims) {
  ResolvedFlags flags;
  for (const std::string& name : claims.tavrin_flags) {
    for (std::size_t i = 0; i < account_flag_names.size(); ++i) {
      if (account_flag_names[i] == name) flags.accounts.set(i);
    }
  }
  // Unreadable base64 counts as an empty bit set: the features stay off, but the account flags set
  // above are kept.
  const std::string bits = base64url_decode_lenient(claims.tavrin_features.b).value_or("");
  for (std::size_t i = 0; i < feature_flag_count; ++i) {
    // Feature 8 is bit 0 of byte 1. A short bit set leaves the later features off, and bits past
    // the last feature are never looked at.
    const std::size_t byte = i / 8;
    if (byte < bits.size() && (static_cast<unsigned char>(bits[byte]) >> (i % 8)) & 1u) flags.features.set(i);
  }
  // Must follow the bit loop, since a variant is kept only for a feature already on. Keys come in
  // byte order, so when "+1", "01" and "1" all name feature 1, "1" comes last and wins.
  for (const auto& [key, variant] : claims.tavrin_features.v) {
    const auto index = feature_key_index(key);
    // The range check has to precede test(), which throws for an index outside the set.
    if (index && *index < feature_flag_count && flags.features.test(*index)) flags.variants[*index] = variant;
  }
  flags.characters = claims.tavrin_character_flags;
  return flags;
}

ResolvedFlags account_flags_from_token(std::string_view token) {
  return resolve_flags(decode_token_claims(token));
}

AccountFlag account_flag(const ResolvedFlags& flags, std::size_t index) {
  if (index >= account_flag_count) return {};
  return {account_flag_names[index], flags.accounts.test(index)};
}

// The name views the constant table and outlives `flags`; the variant is a copy.
FeatureFlag feature_flag(const ResolvedFlags& flags, std::size_t index) {
  if (index >= feature_flag_count) return {};
  return {feature_flag_names[index], flags.features.test(index), flags.variants[index]};
}

}  // namespace tavrin::core::auth
