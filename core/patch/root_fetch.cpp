/*
 * Fetches the signed root of a release feed and accepts it only if it passes the signature check
 * and does not contradict the roots seen before. fetch_signed_root first makes sure there is a
 * key, then loads the remembered roots, which raise the lowest accepted sequence and may allow a
 * conditional request. A new answer is checked for size, entity tag, signature and equivocation,
 * in that order, and only then written back for the next call. The JSON records define the two
 * state files; verify_installed_root applies the signature check to a root its caller already
 * holds.
 */
#include "core/patch/root_fetch.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/base/file_retry.h"
#include "core/base/sha256.h"
#include "core/base/verified_files.h"
#include "core/install/release_key.h"
#include "core/install/release_paths.h"
#include "core/patch/release_key_fetch.h"
#include "platform/utf8.h"

namespace tavrin::core::patch {

namespace {

using install::VerifiedRoot;

std::unexpected<InstallError> fail(InstallError error) { return std::unexpected(std::move(error)); }

// The first `limit` bytes of a file, or nothing when it cannot be read.
std::optional<std::string> read_prefix(const std::filesystem::path& path, std::uint64_t limit) {
  auto file = retry_open_read(path);
  if (!file) return std::nullopt;
  // The limit bounds the memory used, whatever the file's size. A longer file is cut there, not
  // refused.
  std::string out(limit, '\0');
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto n = file->read(std::as_writable_bytes(std::span(out).subspan(filled)));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    filled += *n;
  }
  out.resize(filled);
  return out;
}

// A file that is unreadable, malformed or cut in the middle of its JSON gives nothing, the same as
// one that does not exist, so the caller simply starts without that memory.
template <typename T>
std::optional<T> read_state(const std::filesystem::path& path, std::uint64_t limit) {
  const auto text = read_prefix(path, limit);
  if (!text) return std::nullopt;
  auto value = json::from_json<T>(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Step 1: without a configured key, the kept document or, on first use, the
// fetched one, which is then kept.
std::expected<void, InstallError> ensure_key_document(const ReleaseSettings& settings, Product product,
                                                      const BlockingClientOptions& key_client) {
  if (settings.feed.public_key_hex) return {};
  // The launcher runs what its feed names: it never trusts a served key.
  if (product == Product::Launcher || !settings.key_cache_path) {
    // A missing cache path is refused as well: a fetched key that cannot be kept would mean
    // accepting whatever key is served on each call anew.
    return fail(InstallError::Trust{});
  }
  auto cached = install::load_cached_release_key(*settings.key_cache_path);
  // A failed load ends here and does not fall through to the fetch, so trouble with the kept
  // document never leads to a new key being taken. Only an empty result counts as first use.
  if (!cached) return fail(std::move(cached.error()));
  if (*cached) return {};
  auto fetched = fetch_release_key(settings, key_client);
  if (!fetched) return fail(std::move(fetched.error()));
  const std::filesystem::path& path = *settings.key_cache_path;
  if (path.has_parent_path() && !retry_create_dir_all(path.parent_path())) {
    return fail(InstallError::Trust{});
  }
  // Unlike the writes in remember, this one must succeed: the fetched document is not handed to
  // the caller, which goes on to load the key from the settings.
  if (!write_file_atomic(path, json::to_json(*fetched))) return fail(InstallError::Trust{});
  return {};
}

struct KnownRoots {
  std::optional<VerifiedRoot> cached;
  std::vector<SeenRoot> seen;  // empty when the file does not count
  std::optional<std::uint64_t> highest;
};

// The two files count independently, each only under the same key, manifest URL, product and
// target, so changing one of these starts a fresh history. The cached root must also pass the
// signature check again. The seen list carries no signature, but it can only raise the minimum or
// reveal a conflict, not get a root accepted.
KnownRoots load_known_roots(const std::filesystem::path& folder, const Binding& binding,
                            const install::Ed25519PublicKey& key,
                            const install::RootExpectation& expectation) {
  KnownRoots known;
  if (auto cached = read_state<Cached>(folder / root_cache_file_name, root_cache_read_bytes);
      cached && cached->key_sha256 == binding.key_sha256 && cached->manifest_url == binding.manifest_url &&
      cached->product == binding.product && cached->target == binding.target) {
    if (auto root = install::parse_signed_root(cached->root, cached->signature, key, expectation)) {
      known.cached = std::move(*root);
      known.highest = known.cached->sequence;
    }
  }
  if (auto seen = read_state<Seen>(folder / root_seen_file_name, root_seen_read_bytes);
      seen && seen->binding == binding) {
    known.seen = std::move(seen->roots);
    for (const SeenRoot& root : known.seen) {
      known.highest = std::max(known.highest.value_or(0), root.sequence);
    }
  }
  return known;
}

// The first known root under the same sequence with another body.
std::optional<std::uint64_t> equivocation(const VerifiedRoot& root, const KnownRoots& known,
                                          const VerifiedRoot* installed) {
  // The same sequence with the same hash is an ordinary repeat. If sequence 8 is known with one
  // hash and arrives with another, two bodies claim one place and 8 is returned.
  const auto differs = [&](std::uint64_t sequence, std::string_view sha256) {
    return sequence == root.sequence && sha256 != root.root_sha256;
  };
  if (known.cached && differs(known.cached->sequence, known.cached->root_sha256)) return root.sequence;
  if (installed != nullptr && differs(installed->sequence, installed->root_sha256)) return root.sequence;
  for (const SeenRoot& seen : known.seen) {
    if (differs(seen.sequence, seen.root_sha256)) return root.sequence;
  }
  return std::nullopt;
}

void remember(const std::filesystem::path& folder, const Binding& binding, const VerifiedRoot& root,
              const KnownRoots& known, std::uint64_t minimum) {
  std::vector<SeenRoot> roots = known.seen;
  // Comparing sequences is enough, because equivocation has already refused a root whose hash
  // differs from the one seen under its sequence.
  const bool present =
      std::any_of(roots.begin(), roots.end(), [&](const SeenRoot& r) { return r.sequence == root.sequence; });
  if (!present) roots.push_back({root.sequence, root.root_sha256});
  std::erase_if(roots, [&](const SeenRoot& r) { return r.sequence <= minimum; });
  std::stable_sort(roots.begin(), roots.end(),
                   [](const SeenRoot& a, const SeenRoot& b) { return a.sequence < b.sequence; });
  // The list is in ascending order by now, so cutting from the front drops the lowest sequences
  // and keeps the highest, which load_known_roots needs for its minimum.
  if (roots.size() > max_seen_roots) roots.erase(roots.begin(), roots.end() - max_seen_roots);
  // Both files are a cache: failing to write them loses a shortcut, not safety
  // (the caller's installed root and minimum still bound what is accepted).
  if (!retry_create_dir_all(folder)) return;
  (void)write_file_atomic(folder / root_seen_file_name, json::to_json(Seen{binding, std::move(roots)}));
  // The body is stored as a JSON string, which has to be valid UTF-8. The seen list is already
  // written at this point, so the sequence is still remembered and only the conditional request is
  // lost.
  if (!platform::is_valid_utf8(root.body)) return;
  (void)write_file_atomic(folder / root_cache_file_name,
                          json::to_json(Cached{binding.key_sha256, binding.manifest_url, binding.product,
                                               binding.target, root.body, root.signature}));
}

}  // namespace

const json::Record<SeenRoot>& json_record(json::Tag<SeenRoot>) {
  static const auto record =
      json::strict_record<SeenRoot>("SeenRoot", {json::required<&SeenRoot::sequence>("sequence"),
                                                 json::required<&SeenRoot::root_sha256>("root_sha256")});
  return record;
}

const json::Record<Binding>& json_record(json::Tag<Binding>) {
  static const auto record = json::strict_record<Binding>(
      "Binding", {json::required<&Binding::key_sha256>("key_sha256"),
                  json::required<&Binding::manifest_url>("manifest_url"),
                  json::required<&Binding::product>("product"), json::required<&Binding::target>("target")});
  return record;
}

const json::Record<Seen>& json_record(json::Tag<Seen>) {
  static const auto record = json::strict_record<Seen>(
      "Seen", {json::required<&Seen::binding>("binding"), json::required<&Seen::roots>("roots")});
  return record;
}

// The root and signature are kept as received, so that load_known_roots can verify them again.
// Every field is required: a file lacking one counts as absent.
const json::Record<Cached>& json_record(json::Tag<Cached>) {
  static const auto record = json::strict_record<Cached>(
      "Cached", {json::required<&Cached::key_sha256>("key_sha256"),
                 json::required<&Cached::manifest_url>("manifest_url"),
                 json::required<&Cached::product>("product"), json::required<&Cached::target>("target"),
                 json::required<&Cached::root>("root"), json::required<&Cached::signature>("signature")});
  return record;
}

// The double quotes belong to the tag as HTTP writes it, so the result can be compared with the
// header and sent back unchanged.
std::string root_entity_tag(std::string_view root_sha256) {
  return "\"sha256-" + std::string(root_sha256) + "\"";
}

std::expected<VerifiedRoot, InstallError> fetch_signed_root(const ReleaseTransport& transport,
                                                            const ReleaseSettings& settings, Product product,
                                                            const std::filesystem::path& folder,
                                                            std::uint64_t minimum,
                                                            const VerifiedRoot* installed,
                                                            const BlockingClientOptions& key_client) {
  if (auto r = ensure_key_document(settings, product, key_client); !r) return fail(std::move(r.error()));
  auto key = load_release_key(settings, product);
  if (!key) return fail(std::move(key.error()));

  const std::string manifest_url = settings.feed.manifest_url.serialize();
  const Binding binding{install::release_key_sha256(*key), manifest_url, product,
                        std::string(install::windows_target)};
  const KnownRoots known = load_known_roots(
      folder, binding, *key, install::root_expectation(product, install::windows_target, minimum));
  // A root this feed has already superseded is refused like one below the
  // caller's minimum.
  const std::uint64_t effective_minimum = std::max(minimum, known.highest.value_or(0));
  const install::RootExpectation expectation =
      install::root_expectation(product, install::windows_target, effective_minimum);
  // With a cached root 7 and a seen root 9 the effective minimum is 9, and the request is
  // unconditional: a 304 would otherwise bring back the superseded 7.
  const bool conditional = known.cached && known.cached->sequence >= effective_minimum;
  const std::string cached_tag = known.cached ? root_entity_tag(known.cached->root_sha256) : std::string();

  std::optional<ReleaseResponse> answer;
  // Only the first attempt can be conditional. A 304 that was not asked for or names another tag
  // leaves the answer empty, and the second attempt asks for the full body; another 304 then ends
  // in the network error below.
  for (int attempt = 0; attempt < 2 && !answer; ++attempt) {
    ReleaseRequest request{.url = manifest_url, .client = ReleaseClientKind::Root};
    if (attempt == 0 && conditional) request.if_none_match = cached_tag;
    auto response = send_release_request(transport, request);
    if (!response) return fail(std::move(response.error()));
    switch (response->status) {
      case 304:
        if (request.if_none_match && response->etag == cached_tag) return *known.cached;
        break;
      case 200:
        answer = std::move(*response);
        break;
      case 404:
        return fail(InstallError::NoRelease{});
      default:
        return fail(ServiceError(ServiceError::Network{}));
    }
  }
  if (!answer) return fail(ServiceError(ServiceError::Network{}));

  // Reading one byte past the limit tells a body of exactly max_root_bytes from a longer one. The
  // size reported as TooLarge is therefore what was read, not the full length.
  auto body = read_at_most(answer->body, install::max_root_bytes + 1);
  if (!body) return fail(PatchError(PatchError::Network{std::move(body.error())}));
  if (body->size() > install::max_root_bytes) {
    return fail(ManifestError(ManifestError::TooLarge{"root", body->size(), install::max_root_bytes}));
  }
  if (!answer->signature) {
    return fail(ManifestError(ManifestError::SignatureMalformed{"the response has no signature header"}));
  }
  // The next conditional request derives its tag from the body's hash, so the server's tag has to
  // be that same value.
  if (answer->etag != root_entity_tag(core::sha256_hex(*body))) {
    return fail(ManifestError(ManifestError::Invalid{"root", "the ETag does not name the body"}));
  }
  auto root = install::parse_signed_root(*body, *answer->signature, *key, expectation);
  if (!root) {
    // The key comparison only selects the error to report; the root is refused either way.
    if (root.error().is<ManifestError::SignatureInvalid>() && release_key_changed(settings, key_client)) {
      return fail(InstallError::ReleaseKeyChanged{});
    }
    return fail(std::move(root.error()));
  }
  if (auto sequence = equivocation(*root, known, installed)) {
    return fail(ManifestError(ManifestError::Equivocation{*sequence}));
  }
  // Runs last, so a root that failed a check never enters the state files. It gets the caller's
  // minimum, not the raised one, which would erase the newest entries from the seen list.
  remember(folder, binding, *root, known, minimum);
  return std::move(*root);
}

// Uses the game's key as the settings provide it, without ensure_key_document, so a missing key is
// an error here and not a reason to fetch one. The remembered roots are not consulted: the
// caller's minimum alone bounds the sequence.
std::expected<VerifiedRoot, InstallError> verify_installed_root(const install::Installation& installation,
                                                                std::string_view manifest,
                                                                std::string_view signature,
                                                                std::uint64_t minimum) {
  if (!installation.release_settings) return fail(InstallError::Trust{});
  auto key = load_release_key(*installation.release_settings, Product::Game);
  if (!key) return fail(std::move(key.error()));
  auto root = install::parse_signed_root(
      manifest, signature, *key, install::root_expectation(Product::Game, install::windows_target, minimum));
  if (!root) return fail(std::move(root.error()));
  return std::move(*root);
}

}  // namespace tavrin::core::patch
