// The release signing key over the network: the key document at the
// manifest address's well-known path, fetched with the plain capped HTTPS
// fetch, and the question whether the service now publishes another key.
//
// Guarantees: a fetched document is returned only when valid, and is never
// stored here (the root fetch stores the first one); a fetch never reads more
// than 4096 bytes of body; nothing here follows a redirect or leaves https.
#pragma once

#include <expected>
#include <optional>

#include "core/base/install_errors.h"
#include "core/base/product.h"
#include "core/install/ed25519.h"
#include "core/install/release_key.h"
#include "core/net/http_fetch.h"
#include "core/net/release_http.h"
#include "core/net/url.h"

namespace tavrin::core::patch {

inline constexpr std::string_view key_document_path = "/.well-known/tavrin-release-key.json";

// The manifest address's scheme, host and port with the key document's path;
// query and fragment dropped. Nothing when it cannot be formed.
std::optional<Url> key_document_url(const Url& manifest_url);

// Where the settings take the key from.
install::KeySource key_source(const ReleaseSettings& settings);

// The key in use for the product's feed (install::load_release_key).
std::expected<install::Ed25519PublicKey, InstallError> load_release_key(const ReleaseSettings& settings,
                                                                        Product product);

// The service's key document, validated: Trust for an address that cannot be
// formed or a document that does not parse or is invalid; Service (UnsafeUrl,
// Network, TooLarge) for the fetch. `client` sets up the plain client (tests
// trust their own authority there).
std::expected<install::KeyDocument, InstallError> fetch_release_key(const ReleaseSettings& settings,
                                                                    const BlockingClientOptions& client = {});

// True only when no key is configured, a valid document is kept in the key
// cache, the service serves a valid document, and the two public_key_hex texts
// differ byte for byte. Every failure on the way answers false; the fetched
// document is dropped.
bool release_key_changed(const ReleaseSettings& settings, const BlockingClientOptions& client = {});

}  // namespace tavrin::core::patch
