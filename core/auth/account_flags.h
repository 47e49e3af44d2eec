// An account's flags as its access token claims them: the account flags
// (staff, beta access, membership tiers), the feature switches with their
// variant texts, and per-character flags.
//
// Guarantees:
// - Reading never fails: a token whose claims cannot be read, or whose
//   character flags break a rule below, gives empty flags, which switch
//   every account flag and feature off.
// - The token is read, not checked: its signature is not looked at. The
//   flags choose what the launcher shows; the services enforce them.
// All functions are pure.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::core::auth {

inline constexpr std::size_t account_flag_count = 8;
inline constexpr std::size_t feature_flag_count = 15;

// Limits of a token's character flags; a claim past any of them is refused.
inline constexpr std::size_t max_flagged_characters = 16;
inline constexpr std::size_t max_world_bytes = 64;
inline constexpr std::size_t max_character_flags = 8;
inline constexpr std::size_t max_character_flag_bytes = 32;
inline constexpr std::size_t max_character_flags_json_bytes = 8192;

// Names by index; the index of a feature is its bit in `b` and its key in `v`.
inline constexpr std::array<std::string_view, account_flag_count> account_flag_names = {
    "closed_beta_access", "beta_program", "staff",    "dev",
    "early_believer",     "vip_lite",     "vip_plus", "vip_max"};
inline constexpr std::array<std::string_view, feature_flag_count> feature_flag_names = {
    "bugreport.enabled", "mailbox.enabled",       "gifts.enabled",           "shopping_mall.enabled",
    "vip.enabled",       "arena.enabled",         "example_badge",           "achievements.enabled",
    "news.enabled",      "dungeons.enabled",      "gear_lock.enabled",       "wardrobe_frames.enabled",
    "bulletin.enabled",  "warehouse_pin.enabled", "native_instances.enabled"};

// The flags of one character.
struct CharacterFlags {
  std::string world;
  std::uint32_t character = 0;
  std::vector<std::string> flags;

  bool operator==(const CharacterFlags&) const = default;
};

// The feature switches: `b` a base64url bit set (bit i is bit i mod 8 of
// byte i div 8), `v` variant texts by decimal feature index, `s` kept as read.
struct FeatureClaim {
  std::string b;
  std::map<std::string, std::string> v;
  std::map<std::string, std::vector<std::string>> s;

  bool operator==(const FeatureClaim&) const = default;
};

// The three claims, as read from a token's payload.
struct FlagClaims {
  std::vector<CharacterFlags> tavrin_character_flags;
  std::vector<std::string> tavrin_flags;
  FeatureClaim tavrin_features;

  bool operator==(const FlagClaims&) const = default;
};

// What the rest of the launcher asks of an account's flags. Empty means no
// account flag, every feature off, no variants, no character flags.
struct ResolvedFlags {
  std::vector<CharacterFlags> characters;
  std::bitset<account_flag_count> accounts;
  std::bitset<feature_flag_count> features;                             // bugreport.enabled first
  std::array<std::optional<std::string>, feature_flag_count> variants;  // only for features that are on

  bool operator==(const ResolvedFlags&) const = default;
};

// The claims of the token's second dot-separated piece; empty claims for
// anything that cannot be read.
FlagClaims decode_token_claims(std::string_view token);
ResolvedFlags resolve_flags(const FlagClaims& claims);
ResolvedFlags account_flags_from_token(std::string_view token);

struct AccountFlag {
  std::string_view name;
  bool on = false;
};
struct FeatureFlag {
  std::string_view name;
  bool on = false;
  std::optional<std::string> variant;
};

// `index` below account_flag_count and feature_flag_count respectively; any
// other index gives a nameless flag that is off.
AccountFlag account_flag(const ResolvedFlags& flags, std::size_t index);
FeatureFlag feature_flag(const ResolvedFlags& flags, std::size_t index);

}  // namespace tavrin::core::auth
