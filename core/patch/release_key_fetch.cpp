/*
 * Fetches the release key document from the service and tells whether the key served there differs
 * from the cached one. The address is derived from the manifest's, the body is read under a size
 * cap, and the document is validated before it is returned. The change check builds on that fetch
 * and only compares, so a new key is reported but the cache stays as it was.
 */
#include "core/patch/release_key_fetch.h"

namespace tavrin::core::patch {

namespace {

std::unexpected<InstallError> trust() { return std::unexpected(InstallError(InstallError::Trust{})); }

}  // namespace

std::optional<Url> key_document_url(const Url& manifest_url) {
  auto url = resolve_reference(manifest_url, key_document_path);
  if (!url) return std::nullopt;
  return std::move(*url);
}

install::KeySource key_source(const ReleaseSettings& settings) {
  return {settings.feed.public_key_hex, settings.key_cache_path};
}

std::expected<install::Ed25519PublicKey, InstallError> load_release_key(const ReleaseSettings& settings,
                                                                        Product product) {
  return install::load_release_key(key_source(settings), product);
}

std::expected<install::KeyDocument, InstallError> fetch_release_key(const ReleaseSettings& settings,
                                                                    const BlockingClientOptions& client) {
  const auto url = key_document_url(settings.feed.manifest_url);
  if (!url) return trust();
  auto http = build_blocking_client(client);
  if (!http) return std::unexpected(InstallError(ServiceError::Network{}));
  auto body = fetch_limited(*http, *url, install::max_key_document_bytes);
  if (!body) return std::unexpected(InstallError(std::move(body.error())));
  auto document = install::parse_key_document(*body);
  // Parsing is not enough: the document must also yield a key, and both failures give the same
  // Trust error.
  if (!document || !install::key_from_document(*document)) return trust();
  return std::move(*document);
}

bool release_key_changed(const ReleaseSettings& settings, const BlockingClientOptions& client) {
  // The local conditions come first, so a configured key or a missing cache path answers without a
  // request.
  if (settings.feed.public_key_hex || !settings.key_cache_path) return false;
  const auto cached = install::load_cached_release_key(*settings.key_cache_path);
  if (!cached || !*cached) return false;
  const auto served = fetch_release_key(settings, client);
  if (!served) return false;
  return (*cached)->public_key_hex != served->public_key_hex;
}

}  // namespace tavrin::core::patch
