/*
 * Builds the error texts that the header's templates share and defines the codecs that need no
 * template: bool, string, double, Value and path. A read asks the Reader for one value, hands a
 * failure on unchanged and assigns the target only on success. Writing a path differs from the
 * other writers here, since it can record a failure on the Writer and still put out text.
 */
#include "core/json/record.h"

#include "platform/utf8.h"

namespace tavrin::core::json {
namespace detail {
namespace {

// "one of `a`, `b`", the one form every list of accepted names takes.
std::string one_of(std::span<const std::string_view> names, std::string_view none) {
  // An empty list replaces the whole phrase, so a record without keys reads "expected no fields"
  // and does not end in a bare "one of ".
  if (names.empty()) return std::string(none);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

}  // namespace

std::string duplicate_field_message(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string missing_field_message(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string unknown_field_message(std::string_view key, std::span<const std::string_view> keys) {
  return "unknown field `" + std::string(key) + "`, expected " + one_of(keys, "no fields");
}

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
  return "unknown variant `" + std::string(name) + "`, expected " + one_of(names, "no variants");
}

std::string invalid_length_message(std::string_view record, std::size_t fields) {
  return "invalid length, expected struct " + std::string(record) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

// The readers track fields in a 64-bit mask, where a 65th field would have no bit. They call this
// before reading any field, so the position is where the reader stands at that moment.
JsonError too_many_fields(const Reader& in, std::string_view record) {
  return in.data_error(in.offset(), "struct " + std::string(record) + " has more than " +
                                        std::to_string(max_record_fields) + " fields");
}

}  // namespace detail

Result Codec<bool>::read(Reader& in, bool& out) {
  auto b = in.read_bool();
  if (!b) return std::unexpected(std::move(b.error()));
  out = *b;
  return {};
}

Result Codec<std::string>::read(Reader& in, std::string& out) {
  auto text = in.read_string_view();
  if (!text) return std::unexpected(std::move(text.error()));
  // Copies the characters, so the result does not depend on the view's lifetime.
  out.assign(*text);
  return {};
}

Result Codec<double>::read(Reader& in, double& out) {
  auto d = in.read_double();
  if (!d) return std::unexpected(std::move(d.error()));
  out = *d;
  return {};
}

Result Codec<Value>::read(Reader& in, Value& out) {
  auto v = in.read_value();
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

Result Codec<std::filesystem::path>::read(Reader& in, std::filesystem::path& out) {
  auto text = in.read_string_view();
  if (!text) return std::unexpected(std::move(text.error()));
  out = platform::path_from_utf8(*text);
  return {};
}

void Codec<std::filesystem::path>::write(Writer& out, const std::filesystem::path& value) {
  static constexpr std::string_view not_unicode = "path contains invalid UTF-8 characters";
  std::u8string text;
  try {
    text = value.u8string();
  } catch (const std::exception&) {
    // Only a platform whose paths are UTF-16 converts here; an unpaired
    // surrogate has no UTF-8 form. The plain writer still writes the rest,
    // with U+FFFD in its place, as it does for bytes that are not UTF-8.
    out.fail(std::string(not_unicode));
    out.string(platform::path_to_utf8(value));
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
  // The failure does not stop the output: try_to_json() returns it as the error, while to_json()
  // gives the text regardless.
  if (!platform::is_valid_utf8(bytes)) out.fail(std::string(not_unicode));
  out.string(bytes);
}

}  // namespace tavrin::core::json
