/*
 * Finds the Ed25519 public key for a KeySource: a hex key given there is used outright, otherwise
 * the key document cached on disk is read, parsed and decoded. The decoding helpers answer nullopt
 * on bad input, and the loaders turn that into one Trust error, so a caller does not learn which
 * check failed. Only load_cached_release_key tells a missing file apart, as an empty optional.
 */
#include "core/install/release_key.h"

#include <array>
#include <span>

#include "core/base/file_retry.h"
#include "core/base/sha256.h"
#include "core/install/release_paths.h"

namespace tavrin::core::install {

namespace {

// Returns 0 to 15, or -1 for any other character, so callers test for a negative value. Both
// letter cases are accepted.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::unexpected<InstallError> trust() { return std::unexpected(InstallError(InstallError::Trust{})); }

}  // namespace

const json::Record<KeyDocument>& json_record(json::Tag<KeyDocument>) {
  // Built once, on first use; the returned reference stays valid because the record is static.
  static const json::Record<KeyDocument> record{
      .name = "KeyDocument",
      .fields = {json::required<&KeyDocument::algorithm>("algorithm"),
                 json::required<&KeyDocument::public_key_hex>("public_key_hex"),
                 json::required<&KeyDocument::key_id>("key_id")},
      .unknown_keys = json::UnknownKeys::Ignore,
      .array_form = false,
  };
  return record;
}

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
  // Two digits make a byte, so an odd length cannot be decoded. Empty text gives an empty vector,
  // not nullopt.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "7f" gives 7 << 4 | 15 = 127.
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

std::optional<Ed25519PublicKey> decode_public_key_hex(std::string_view text) {
  const auto bytes = decode_hex(text);
  // The length must be checked before the fixed-extent span below is formed, which requires
  // exactly that many bytes.
  if (!bytes || bytes->size() != ed25519_public_key_bytes) return std::nullopt;
  return Ed25519PublicKey::decode(
      std::span<const std::uint8_t, ed25519_public_key_bytes>(bytes->data(), ed25519_public_key_bytes));
}

std::optional<Ed25519PublicKey> key_from_document(const KeyDocument& document) {
  // Every failure gives the same answer, so the cheap checks may go first.
  if (document.key_id.size() != 16) return std::nullopt;
  for (char c : document.key_id) {
    if (hex_value(c) < 0) return std::nullopt;
  }
  if (document.algorithm != "ed25519") return std::nullopt;
  return decode_public_key_hex(document.public_key_hex);
}

std::optional<KeyDocument> parse_key_document(std::string_view text) {
  auto document = json::from_json<KeyDocument>(text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

std::expected<std::optional<KeyDocument>, InstallError> load_cached_release_key(
    const std::filesystem::path& path) {
  auto file = retry_open_read(path);
  if (!file) {
    // No cached file is an ordinary state, not an error; any other failure to open is Trust.
    if (file.error().kind() == platform::ErrorKind::NotFound) return std::nullopt;
    return trust();
  }
  // One byte past the limit tells an oversized file from a full one.
  std::array<std::byte, max_key_document_bytes + 1> buffer{};
  std::size_t filled = 0;
  // A read may return less than asked for, so reading goes on until it yields 0 or the buffer is
  // full.
  while (filled < buffer.size()) {
    auto n = file->read(std::span(buffer).subspan(filled));
    if (!n) return trust();
    if (*n == 0) break;
    filled += *n;
  }
  if (filled > max_key_document_bytes) return trust();
  auto document = parse_key_document(std::string_view(reinterpret_cast<const char*>(buffer.data()), filled));
  // A document is returned only if its key decodes.
  if (!document || !key_from_document(*document)) return trust();
  return document;
}

std::expected<Ed25519PublicKey, InstallError> load_release_key(const KeySource& source, Product product) {
  // A hex key that is present but malformed ends in Trust; the cache is not tried in its place.
  if (source.public_key_hex) {
    auto key = decode_public_key_hex(*source.public_key_hex);
    if (!key) return trust();
    return *key;
  }
  // The Launcher does not use the cache, even when a path is set.
  if (product == Product::Launcher || !source.key_cache_path) return trust();
  auto document = load_cached_release_key(*source.key_cache_path);
  if (!document) return std::unexpected(std::move(document.error()));
  if (!*document) return trust();
  auto key = key_from_document(**document);
  if (!key) return trust();
  return *key;
}

std::string release_key_sha256(const Ed25519PublicKey& key) {
  // Hashes the raw key bytes, not their hex text.
  return sha256_hex(std::as_bytes(std::span(key.bytes())));
}

}  // namespace tavrin::core::install
