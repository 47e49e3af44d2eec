/*
 * Binds the account structs to JSON and turns them into text and back. Each json_record overload
 * describes one struct as a table of keys, and the parse and serialize functions hand the work to
 * the generic json code, which finds those tables by type. Two things are done by hand: the
 * accounts array, written element by element in the pretty layout, and Audience, whose value has
 * two JSON forms and so needs its own Codec.
 */
#include "core/auth/account_records.h"

namespace tavrin::core {

// The order of the fields is the order of the written keys, whatever order they were read in. The
// table is a local static, built once on the first call, so the returned reference stays valid.
const json::Record<StoredAccount>& json_record(json::Tag<StoredAccount>) {
  static const json::Record<StoredAccount> record{
      .name = "StoredAccount",
      .fields = {json::required<&StoredAccount::sub>("sub"), json::required<&StoredAccount::name>("name"),
                 json::required<&StoredAccount::last_used>("last_used")},
  };
  return record;
}

// Reached through ProfileRecord's picture, so an extra key inside the picture object fails the
// whole profile.
const json::Record<StoredPicture>& json_record(json::Tag<StoredPicture>) {
  static const json::Record<StoredPicture> record{
      .name = "StoredPicture",
      .fields = {json::required<&StoredPicture::url>("url"), json::required<&StoredPicture::file>("file")},
      .unknown_keys = json::UnknownKeys::Refuse,
  };
  return record;
}

// An empty picture or email is written as null and read back as empty. flags must be present,
// though its array may be empty.
const json::Record<ProfileRecord>& json_record(json::Tag<ProfileRecord>) {
  static const json::Record<ProfileRecord> record{
      .name = "ProfileRecord",
      .fields = {json::optional<&ProfileRecord::picture>("picture"),
                 json::optional<&ProfileRecord::email>("email"),
                 json::required<&ProfileRecord::flags>("flags")},
      .unknown_keys = json::UnknownKeys::Refuse,
  };
  return record;
}

// Unknown claims are skipped because unknown_keys is left unset. aud goes through Codec<Audience>
// below.
const json::Record<IdClaims>& json_record(json::Tag<IdClaims>) {
  static const json::Record<IdClaims> record{
      .name = "IdClaims",
      .fields = {json::required<&IdClaims::iss>("iss"), json::required<&IdClaims::sub>("sub"),
                 json::optional<&IdClaims::name>("name"), json::optional<&IdClaims::email>("email"),
                 json::required<&IdClaims::aud>("aud"), json::optional<&IdClaims::azp>("azp"),
                 json::required<&IdClaims::exp>("exp")},
  };
  return record;
}

const json::Record<IdTokenFields>& json_record(json::Tag<IdTokenFields>) {
  static const json::Record<IdTokenFields> record{
      .name = "IdTokenFields",
      .fields = {json::optional<&IdTokenFields::id_token>("id_token")},
  };
  return record;
}

void serialize_stored_account(json::Writer& out, const StoredAccount& account) { json::write(out, account); }

std::string serialize_stored_accounts(std::span<const StoredAccount> accounts) {
  json::Writer out(json::Layout::Pretty);
  out.begin_array();
  for (const StoredAccount& account : accounts) serialize_stored_account(out, account);
  out.end_array();
  return std::move(out).finish_text();
}

// The whole text must be one array: "[]" followed by a second "[]" is refused as trailing
// characters.
std::expected<std::vector<StoredAccount>, json::JsonError> parse_stored_accounts(std::string_view text) {
  return json::from_json<std::vector<StoredAccount>>(text);
}

std::string serialize_profile_record(const ProfileRecord& profile) { return json::to_json(profile); }

std::expected<ProfileRecord, json::JsonError> parse_profile_record(std::string_view text) {
  return json::from_json<ProfileRecord>(text);
}

std::expected<IdClaims, json::JsonError> parse_id_claims(std::string_view payload) {
  return json::from_json<IdClaims>(payload);
}

std::expected<IdTokenFields, json::JsonError> parse_id_token_fields(std::string_view token_answer) {
  return json::from_json<IdTokenFields>(token_answer);
}

}  // namespace tavrin::core

namespace tavrin::core::json {

Result Codec<Audience>::read(Reader& in, Audience& out) {
  // The value is read whole first, so a syntax error inside it stays a syntax
  // error; only then are the two forms tried.
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Taken before read_value consumes the value, so the mismatch error points at its start.
  const std::size_t at = in.offset();
  auto value = in.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  if (const std::string* one = value->string()) {
    out = Audience(*one);
    return {};
  }
  if (const Elements* elements = value->array()) {
    std::vector<std::string> many;
    for (const Value& element : *elements) {
      const std::string* text = element.string();
      // Stopping early leaves many shorter than the array, which the size check below detects:
      // ["a",1] gives 1 against 2. An empty array gives 0 against 0 and is accepted.
      if (text == nullptr) break;
      many.push_back(*text);
    }
    if (many.size() == elements->size()) {
      out = Audience(std::move(many));
      return {};
    }
  }
  return std::unexpected(in.data_error(at, "data did not match any variant of untagged enum Audience"));
}

// Writes back the form held, so a one-element array stays an array.
void Codec<Audience>::write(Writer& out, const Audience& value) {
  if (const auto* one = std::get_if<std::string>(&value)) {
    out.string(*one);
    return;
  }
  out.begin_array();
  for (const std::string& audience : std::get<std::vector<std::string>>(value)) out.string(audience);
  out.end_array();
}

}  // namespace tavrin::core::json
