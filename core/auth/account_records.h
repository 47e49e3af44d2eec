// The JSON records of accounts: the remembered accounts (accounts.json), an
// account's cached profile, the claims of an id token and the id_token member
// of the identity service's token answer.
//
// Readers and writers are pure functions over text. Readers take keys in any
// order, refuse a repeated key, a missing required key or a value of the wrong
// type with a positioned JsonError and never hand out a partly read record.
// Unknown keys are skipped, except in the profile records, which refuse them.
// accounts.json is written with a two-space indent and one final line feed;
// the profile record compact.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_error.h"
#include "core/json/record.h"

namespace tavrin::core {

// One element of accounts.json.
struct StoredAccount {
  std::string sub;
  std::string name;
  std::int64_t last_used = 0;  // Unix seconds

  bool operator==(const StoredAccount&) const = default;
};

// One account object, into a writer that is inside the accounts array.
void serialize_stored_account(json::Writer& out, const StoredAccount& account);
// The whole text of accounts.json, most recently used account first as given.
std::string serialize_stored_accounts(std::span<const StoredAccount> accounts);
// accounts.json: an array of accounts, in file order.
std::expected<std::vector<StoredAccount>, json::JsonError> parse_stored_accounts(std::string_view text);

// The cached avatar of a profile; `file` names the image beside the record.
struct StoredPicture {
  std::string url;
  std::string file;

  bool operator==(const StoredPicture&) const = default;
};

// An account's cached profile.
struct ProfileRecord {
  std::optional<StoredPicture> picture;
  std::optional<std::string> email;
  std::vector<std::string> flags;

  bool operator==(const ProfileRecord&) const = default;
};

std::string serialize_profile_record(const ProfileRecord& profile);
std::expected<ProfileRecord, json::JsonError> parse_profile_record(std::string_view text);

// An id token's `aud`: one string, or an array of strings (possibly empty);
// it keeps the form it was read in.
struct Audience : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
};

// The claims of an id token this system reads; the others are skipped.
struct IdClaims {
  std::string iss;
  std::string sub;
  std::optional<std::string> name;
  std::optional<std::string> email;
  Audience aud;
  std::optional<std::string> azp;
  std::int64_t exp = 0;  // Unix seconds

  bool operator==(const IdClaims&) const = default;
};

// `payload` is the id token's decoded payload.
std::expected<IdClaims, json::JsonError> parse_id_claims(std::string_view payload);

// Our one addition to the OAuth token answer.
struct IdTokenFields {
  std::optional<std::string> id_token;

  bool operator==(const IdTokenFields&) const = default;
};

// Reads `id_token` out of a whole token answer; every other member is left to
// the OAuth client and skipped here.
std::expected<IdTokenFields, json::JsonError> parse_id_token_fields(std::string_view token_answer);

// The bindings, for records that embed these.
const json::Record<StoredAccount>& json_record(json::Tag<StoredAccount>);
const json::Record<StoredPicture>& json_record(json::Tag<StoredPicture>);
const json::Record<ProfileRecord>& json_record(json::Tag<ProfileRecord>);
const json::Record<IdClaims>& json_record(json::Tag<IdClaims>);
const json::Record<IdTokenFields>& json_record(json::Tag<IdTokenFields>);

}  // namespace tavrin::core

namespace tavrin::core::json {

// "data did not match any variant of untagged enum Audience" for anything but
// a string or an array of strings.
template <>
struct Codec<Audience> {
  static Result read(Reader& in, Audience& out);
  static void write(Writer& out, const Audience& value);
};

}  // namespace tavrin::core::json
