/*
 * Turns the text of a signed release root into checked values, or into the first error met.
 * parse_signed_root goes through a fixed order: size, signature text, signature, JSON shape,
 * strict record, then the value rules from format down to the index URL. The JSON tables describe
 * the wire form to the reader, and the small helpers decide one rule each without keeping state.
 * Later steps lean on earlier ones, so the order decides both which error is reported and what may
 * be assumed.
 */
#include "core/install/signed_root.h"

#include <array>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "core/json/reader.h"

namespace tavrin::core {

const json::Enum<Product>& json_enum(json::Tag<Product>) {
  static const json::Enum<Product> e{"Product", {"game", "launcher"}};
  return e;
}

}  // namespace tavrin::core

namespace tavrin::core::install {

namespace {

using Fail = std::unexpected<ManifestError>;

Fail invalid(std::string_view what, std::string_view reason) {
  return Fail(ManifestError::Invalid{what, reason});
}

Fail invalid_json(std::string reason) { return Fail(ManifestError::InvalidJson{"root", std::move(reason)}); }

// Capitals give -1 like any other character outside the two ranges, so a signature has only one
// accepted spelling.
int lower_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::expected<std::array<std::uint8_t, ed25519_signature_bytes>, ManifestError> parse_signature_hex(
    std::string_view text) {
  if (text.size() != signature_hex_chars) {
    return Fail(ManifestError::SignatureMalformed{"signature must have 128 hex characters"});
  }
  std::array<std::uint8_t, ed25519_signature_bytes> out{};
  // The length check above keeps 2 * i + 1 in range. Each pair gives one byte, high digit first:
  // "a3" becomes 10 << 4 | 3 = 163.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = lower_hex_value(text[2 * i]);
    const int low = lower_hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return Fail(ManifestError::SignatureMalformed{"signature must be lowercase hex"});
    }
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return out;
}

bool is_ascii_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

const json::Record<RawIndexRef>& json_record(json::Tag<RawIndexRef>) {
  static const auto record = json::strict_record<RawIndexRef>(
      "RawIndexRef", {json::required<&RawIndexRef::sha256>("sha256"),
                      json::required<&RawIndexRef::size>("size"), json::required<&RawIndexRef::url>("url")});
  return record;
}

const json::Record<RawRoot>& json_record(json::Tag<RawRoot>) {
  // The order of the fields is also the order in which the unknown-field message lists them.
  static const auto record = json::strict_record<RawRoot>(
      "RawRoot", {json::required<&RawRoot::format>("format"), json::required<&RawRoot::product>("product"),
                  json::required<&RawRoot::target>("target"), json::required<&RawRoot::sequence>("sequence"),
                  json::required<&RawRoot::version>("version"), json::required<&RawRoot::index>("index")});
  return record;
}

RootExpectation root_expectation(Product product, std::string_view target, std::uint64_t minimum) {
  return RootExpectation{std::string(target), minimum, product};
}

bool check_version_label(std::string_view label) {
  // The empty check has to come first, as front() on an empty view is undefined.
  if (label.empty() || label.size() > max_version_label_bytes) return false;
  if (!is_ascii_alphanumeric(label.front())) return false;
  // A one-character label leaves nothing for this loop and passes. "1.4.2-rc.1+build_7" passes
  // too, while "-1" has already failed on its first character.
  for (char c : label.substr(1)) {
    if (!is_ascii_alphanumeric(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

std::expected<VerifiedRoot, ManifestError> parse_signed_root(std::string_view body,
                                                             std::string_view signature,
                                                             const Ed25519PublicKey& key,
                                                             const RootExpectation& expectation) {
  if (body.size() > max_root_bytes) {
    return Fail(ManifestError::TooLarge{"root", body.size(), max_root_bytes});
  }
  auto signature_bytes = parse_signature_hex(signature);
  if (!signature_bytes) return Fail(std::move(signature_bytes.error()));
  if (!verify_ed25519_strict(key, body, *signature_bytes)) {
    return Fail(ManifestError::SignatureInvalid{});
  }

  // The shape first, so that an array never reads as the record's
  // positional form and the reasons name what is wrong.
  json::Reader reader(body);
  auto value = reader.read_value();
  if (!value) return invalid_json(value.error().text());
  if (auto end = reader.finish(); !end) return invalid_json(end.error().text());
  if (value->kind() != json::Kind::Object) return invalid_json("not an object");
  // A missing index is let through here, so that the record reader can report it as a missing
  // field.
  if (const json::Value* index = value->find("index");
      index != nullptr && index->kind() != json::Kind::Object) {
    return invalid_json("index is not an object");
  }
  // Reads the same bytes a second time; the value above served only for the checks on shape.
  auto raw = json::from_json<RawRoot>(body);
  if (!raw) return invalid_json(raw.error().text());

  if (raw->format != 1) return invalid("root", "format must be 1");
  if (raw->product != expectation.product) {
    return Fail(ManifestError::ProductMismatch{expectation.product, raw->product});
  }
  // Comes before the comparison, so that a name outside the two known targets is reported as
  // unknown and not as a mismatch.
  if (raw->target != windows_target && raw->target != linux_target) {
    return invalid("root", "unknown target");
  }
  if (raw->target != expectation.target) {
    return Fail(ManifestError::TargetMismatch{expectation.target, raw->target});
  }
  // The largest accepted value is 2^53 - 1 = 9007199254740991.
  if (raw->sequence >= sequence_limit) return invalid("sequence", "integer out of range");
  // A sequence equal to the minimum passes: with a minimum of 9, 9 is accepted and 8 refused.
  if (raw->sequence < expectation.minimum) {
    return Fail(ManifestError::SequenceTooOld{raw->sequence, expectation.minimum});
  }
  if (!check_version_label(raw->version)) return invalid("version", "unsupported label syntax");
  if (!is_sha256_hex(raw->index.sha256)) {
    return invalid("index sha256", "expected 64 lowercase hex characters");
  }
  if (raw->index.size < 1 || raw->index.size > max_index_bytes) {
    return invalid("index size", "integer out of range");
  }
  auto url = check_release_url(raw->index.url);
  if (!url) return Fail(std::move(url.error()));
  // Ties the address to the hash. The comparison is exact and the hash is already known to be
  // lower-case, so a trailing slash or a capital digit in the URL is refused.
  if (!raw->index.url.ends_with("/objects/" + raw->index.sha256)) {
    return Fail(ManifestError::InvalidUrl{raw->index.url, "index URL must end in /objects/<index sha256>"});
  }

  // The hash is copied, not moved, because index_ref below still takes raw->index whole. The
  // parsed URL is moved, so url is spent after this.
  IndexLocation location{raw->index.sha256, std::move(*url), raw->index.size};
  return VerifiedRoot{
      .body = std::string(body),
      .signature = std::string(signature),
      .root_sha256 = sha256_hex(body),
      .format = raw->format,
      .product = raw->product,
      .target = raw->target,
      .sequence = raw->sequence,
      .version = raw->version,
      .index_ref = raw->index,
      .index = std::move(location),
  };
}

}  // namespace tavrin::core::install
