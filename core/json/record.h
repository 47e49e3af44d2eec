// JSON records bound to plain structs: one description per record serves the
// reader and both writers, so each key's name, order and rule live in one place.
//
//   struct Listing {
//     std::uint64_t sequence = 0;
//     std::vector<std::string> files;
//   };
//   // Found by argument-dependent lookup: declare it beside the struct.
//   const json::Record<Listing>& json_record(json::Tag<Listing>) {
//     static const json::Record<Listing> record{
//         .name = "Listing",
//         .fields = {json::required<&Listing::sequence>("sequence"),
//                    json::required<&Listing::files>("files")},
//     };
//     return record;
//   }
//   std::expected<Listing, json::JsonError> listing = json::from_json<Listing>(bytes);
//   std::string text = json::to_json(*listing);  // {"sequence":7,"files":["a"]}
//
// Reading a record (an object; keys in any order):
//   - a required key that is missing: "missing field `k`", for the first
//     missing key in the record's order; an optional key that is missing
//     leaves the member as the struct's default initialiser set it;
//   - a key given twice: "duplicate field `k`";
//   - an unknown key, by the record's policy: Refuse gives "unknown field `k`,
//     expected one of `a`, `b`" (every key of the record in its order, each in
//     backquotes, joined by ", "; "expected no fields" for a record without
//     keys), Ignore skips its value (still checked as JSON);
//   - null is a value like any other: it fits only a std::optional member,
//     which it leaves empty, or a json::Value;
//   - by default a JSON array holding the values in key order is read as the
//     record too; it may end early where only optional keys remain, and a
//     longer one is "invalid length, expected struct Name with N elements".
//     Records that set `array_form = false` refuse it as an invalid type.
// Whatever fails, the caller gets only the error, never a partly read record.
//
// Value types: bool, std::string, all integer types (exact, range-checked),
// double, std::filesystem::path (a UTF-8 string), json::Value (anything),
// std::optional (null when empty), std::vector (array), std::map<std::string,
// T> (object, written in ascending key order), records (json_record), enums
// stored as their wire names (json_enum; an unknown name is "unknown variant
// `x`, expected one of `a`, `b`") and internally tagged unions (json_union:
// a std::variant of records named by a tag key, which may stand anywhere in
// the object and is written first). Specialise json::Codec for a type of your
// own. Texts of "invalid type" errors name the expected type as "a string",
// "a boolean", "u64", "i64", "f64", "an array", "an object", "struct Name",
// "enum Name", "internally tagged enum Name", or "variant identifier" for a tag.
//
// Writers: to_json() writes every key in the record's order, an empty
// optional as null, compact or pretty (writer.h). Text that is not UTF-8 is
// written with U+FFFD; records holding paths use try_to_json(), which refuses
// a path that is not Unicode ("path contains invalid UTF-8 characters").
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/json_error.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"

namespace tavrin::core::json {

// Names a type for argument-dependent lookup of json_record, json_enum and
// json_union.
template <typename T>
struct Tag {};

enum class UnknownKeys { Refuse, Ignore };

// One key of a record: made by required<&T::member>("key") or optional<...>.
template <typename T>
struct Field {
  std::string_view key;
  bool required;
  Result (*read)(Reader&, T&);
  void (*write)(Writer&, const T&);
};

// A record's keys need not be more than this.
inline constexpr std::size_t max_record_fields = 64;

template <typename T>
struct Record {
  std::string_view name;         // for error texts: "struct {name}"
  std::vector<Field<T>> fields;  // in the writers' order
  UnknownKeys unknown_keys = UnknownKeys::Ignore;
  bool array_form = true;
};

// An enum stored as a string: `names[i]` is the wire name of the value i, so
// the enum's values must run 0, 1, 2... in declaration order.
template <typename T>
struct Enum {
  std::string_view name;
  std::vector<std::string_view> names;
};

// An internally tagged union: a std::variant of records (or a type derived
// from one), read from an object whose key `tag` names the alternative;
// `variants[i]` names alternative i; no alternative has a key named like the
// tag. The array form holds the name first, then the alternative's values in
// key order.
template <typename T>
struct TaggedUnion {
  std::string_view name;
  std::string_view tag;
  std::vector<std::string_view> variants;
  bool array_form = true;
};

template <typename T>
concept RecordType = requires {
  { json_record(Tag<T>{}) } -> std::same_as<const Record<T>&>;
};
template <typename T>
concept EnumType = std::is_enum_v<T> && requires {
  { json_enum(Tag<T>{}) } -> std::same_as<const Enum<T>&>;
};
template <typename T>
concept UnionType = requires {
  { json_union(Tag<T>{}) } -> std::same_as<const TaggedUnion<T>&>;
};

// How one C++ type is read and written. Specialise it for a value type of
// your own, with these two members:
//   static Result read(Reader& in, T& out);
//   static void write(Writer& out, const T& value);
template <typename T>
struct Codec;

template <typename T>
Result read(Reader& in, T& out) {
  return Codec<T>::read(in, out);
}

template <typename T>
void write(Writer& out, const T& value) {
  Codec<T>::write(out, value);
}

// One whole text: the value, then only white space.
template <typename T>
std::expected<T, JsonError> from_json(std::string_view text) {
  T value{};
  Reader in(text);
  if (auto r = Codec<T>::read(in, value); !r) return std::unexpected(std::move(r.error()));
  if (auto r = in.finish(); !r) return std::unexpected(std::move(r.error()));
  return value;
}

// The text of a value; never fails (text that is not UTF-8 becomes U+FFFD).
template <typename T>
std::string to_json(const T& value, Layout layout = Layout::Compact) {
  Writer out(layout);
  Codec<T>::write(out, value);
  return std::move(out).finish_text();
}

// The text of a value, or the first failure of a codec (a path that is not
// Unicode).
template <typename T>
std::expected<std::string, JsonError> try_to_json(const T& value, Layout layout = Layout::Compact) {
  Writer out(layout);
  Codec<T>::write(out, value);
  return std::move(out).finish();
}

namespace detail {

template <typename M>
struct MemberOf;
template <typename C, typename V>
struct MemberOf<V C::*> {
  using Class = C;
  using Type = V;
};
template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;
template <auto M>
using TypeOf = typename MemberOf<decltype(M)>::Type;

template <auto M>
Result read_member(Reader& in, ClassOf<M>& out) {
  return Codec<TypeOf<M>>::read(in, out.*M);
}

template <auto M>
void write_member(Writer& out, const ClassOf<M>& value) {
  Codec<TypeOf<M>>::write(out, value.*M);
}

std::string duplicate_field_message(std::string_view key);
std::string missing_field_message(std::string_view key);
std::string unknown_field_message(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);
std::string invalid_length_message(std::string_view record, std::size_t fields);
JsonError too_many_fields(const Reader& in, std::string_view record);

template <typename T>
Result read_missing(Reader& in, const Record<T>& record, std::uint64_t seen, std::size_t close) {
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (record.fields[i].required && !(seen & (std::uint64_t{1} << i))) {
      return std::unexpected(in.data_error(close, missing_field_message(record.fields[i].key)));
    }
  }
  return {};
}

// The members of an object whose '{' was consumed. `skipped`, when given, is
// a key handled elsewhere (a union's tag); its value is skipped.
template <typename T>
Result read_members(Reader& in, T& out, const Record<T>& record, const std::string_view* skipped) {
  if (record.fields.size() > max_record_fields) return std::unexpected(too_many_fields(in, record.name));
  std::uint64_t seen = 0;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    const Key k = **key;
    std::size_t i = 0;
    while (i < record.fields.size() && record.fields[i].key != k.name) ++i;
    if (i < record.fields.size()) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return std::unexpected(in.data_error(k.offset, duplicate_field_message(k.name)));
      seen |= bit;
      if (auto r = record.fields[i].read(in, out); !r) return r;
      continue;
    }
    if (skipped != nullptr && k.name == *skipped) {
      if (auto r = in.skip_value(); !r) return r;
      continue;
    }
    if (record.unknown_keys == UnknownKeys::Refuse) {
      std::vector<std::string_view> keys;
      for (const Field<T>& f : record.fields) keys.push_back(f.key);
      return std::unexpected(in.data_error(k.offset, unknown_field_message(k.name, keys)));
    }
    if (auto r = in.skip_value(); !r) return r;
  }
  return read_missing(in, record, seen, in.offset() - 1);
}

// The values of an array in key order; the array's '[' (and for a union its
// tag) was consumed.
template <typename T>
Result read_elements(Reader& in, T& out, const Record<T>& record) {
  if (record.fields.size() > max_record_fields) return std::unexpected(too_many_fields(in, record.name));
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    auto more = in.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return read_missing(in, record, seen, in.offset() - 1);
    if (auto r = record.fields[i].read(in, out); !r) return r;
    seen |= std::uint64_t{1} << i;
  }
  auto more = in.next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  if (*more) {
    return std::unexpected(
        in.data_error(in.offset(), invalid_length_message(record.name, record.fields.size())));
  }
  return {};
}

template <typename T>
void write_members(Writer& out, const T& value, const Record<T>& record) {
  for (const Field<T>& f : record.fields) {
    out.key(f.key);
    f.write(out, value);
  }
}

template <typename... Ts>
std::variant<Ts...>& as_variant(std::variant<Ts...>& v) {
  return v;
}
template <typename... Ts>
const std::variant<Ts...>& as_variant(const std::variant<Ts...>& v) {
  return v;
}

}  // namespace detail

// A key that must be present.
template <auto Member>
Field<detail::ClassOf<Member>> required(std::string_view key) {
  return {key, true, &detail::read_member<Member>, &detail::write_member<Member>};
}

// A key that may be missing; the member then keeps its default.
template <auto Member>
Field<detail::ClassOf<Member>> optional(std::string_view key) {
  return {key, false, &detail::read_member<Member>, &detail::write_member<Member>};
}

// A record that takes only its own keys and only the object form.
template <typename T>
Record<T> strict_record(std::string_view name, std::vector<Field<T>> fields) {
  return Record<T>{
      .name = name, .fields = std::move(fields), .unknown_keys = UnknownKeys::Refuse, .array_form = false};
}

template <>
struct Codec<bool> {
  static Result read(Reader& in, bool& out);
  static void write(Writer& out, bool value) { out.boolean(value); }
};

template <>
struct Codec<std::string> {
  static Result read(Reader& in, std::string& out);
  static void write(Writer& out, const std::string& value) { out.string(value); }
};

template <typename T>
requires(std::integral<T> && !std::same_as<T, bool>) struct Codec<T> {
  static Result read(Reader& in, T& out) {
    auto n = in.read_integer<T>();
    if (!n) return std::unexpected(std::move(n.error()));
    out = *n;
    return {};
  }
  static void write(Writer& out, T value) {
    if constexpr (std::is_signed_v<T>) {
      out.integer(value);
    } else {
      out.unsigned_integer(value);
    }
  }
};

template <>
struct Codec<double> {
  static Result read(Reader& in, double& out);
  static void write(Writer& out, double value) { out.floating(value); }
};

template <>
struct Codec<Value> {
  static Result read(Reader& in, Value& out);
  static void write(Writer& out, const Value& value) { out.value(value); }
};

template <>
struct Codec<std::filesystem::path> {
  static Result read(Reader& in, std::filesystem::path& out);
  static void write(Writer& out, const std::filesystem::path& value);
};

template <typename T>
struct Codec<std::optional<T>> {
  static Result read(Reader& in, std::optional<T>& out) {
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind == Kind::Null) {
      out.reset();
      return in.read_null();
    }
    return Codec<T>::read(in, out.emplace());
  }
  static void write(Writer& out, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(out, *value);
    } else {
      out.null();
    }
  }
};

template <typename T>
struct Codec<std::vector<T>> {
  static Result read(Reader& in, std::vector<T>& out) {
    if (auto r = in.begin_array(); !r) return r;
    out.clear();
    for (;;) {
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      T element{};
      if (auto r = Codec<T>::read(in, element); !r) return r;
      out.push_back(std::move(element));
    }
  }
  static void write(Writer& out, const std::vector<T>& value) {
    out.begin_array();
    for (const T& element : value) Codec<T>::write(out, element);
    out.end_array();
  }
};

template <typename T>
struct Codec<std::map<std::string, T>> {
  static Result read(Reader& in, std::map<std::string, T>& out) {
    if (auto r = in.begin_object(); !r) return r;
    out.clear();
    for (;;) {
      auto key = in.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return {};
      const std::size_t offset = (*key)->offset;
      std::string name((*key)->name);
      if (out.contains(name)) {
        return std::unexpected(in.data_error(offset, detail::duplicate_field_message(name)));
      }
      T element{};
      if (auto r = Codec<T>::read(in, element); !r) return r;
      out.emplace(std::move(name), std::move(element));
    }
  }
  static void write(Writer& out, const std::map<std::string, T>& value) {
    out.begin_object();
    for (const auto& [key, element] : value) {
      out.key(key);
      Codec<T>::write(out, element);
    }
    out.end_object();
  }
};

template <typename T>
requires RecordType<T>
struct Codec<T> {
  static Result read(Reader& in, T& out) {
    const Record<T>& record = json_record(Tag<T>{});
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind == Kind::Object) {
      if (auto r = in.begin_object(); !r) return r;
      return detail::read_members(in, out, record, nullptr);
    }
    if (*kind == Kind::Array && record.array_form) {
      if (auto r = in.begin_array(); !r) return r;
      return detail::read_elements(in, out, record);
    }
    return std::unexpected(in.invalid_type(in.offset(), "struct " + std::string(record.name)));
  }
  static void write(Writer& out, const T& value) {
    out.begin_object();
    detail::write_members(out, value, json_record(Tag<T>{}));
    out.end_object();
  }
};

template <typename T>
requires EnumType<T>
struct Codec<T> {
  static Result read(Reader& in, T& out) {
    const Enum<T>& e = json_enum(Tag<T>{});
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    const std::size_t at = in.offset();
    if (*kind != Kind::String) return std::unexpected(in.invalid_type(at, "enum " + std::string(e.name)));
    auto name = in.read_string_view();
    if (!name) return std::unexpected(std::move(name.error()));
    for (std::size_t i = 0; i < e.names.size(); ++i) {
      if (e.names[i] == *name) {
        out = static_cast<T>(i);
        return {};
      }
    }
    return std::unexpected(in.data_error(at, detail::unknown_variant_message(*name, e.names)));
  }
  static void write(Writer& out, T value) {
    const Enum<T>& e = json_enum(Tag<T>{});
    const auto i = static_cast<std::size_t>(value);
    if (i < e.names.size()) {
      out.string(e.names[i]);
    } else {
      out.fail("enum " + std::string(e.name) + " value without a wire name");
      out.null();
    }
  }
};

template <typename T>
requires UnionType<T>
struct Codec<T> {
  using Variant = std::remove_cvref_t<decltype(detail::as_variant(std::declval<T&>()))>;

  static Result read(Reader& in, T& out) {
    const TaggedUnion<T>& u = json_union(Tag<T>{});
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    const Reader::Mark start = in.mark();
    if (*kind == Kind::Array && u.array_form) {
      if (auto r = in.begin_array(); !r) return r;
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more)
        return std::unexpected(in.data_error(in.offset() - 1, detail::missing_field_message(u.tag)));
      auto index = read_tag(in, u);
      if (!index) return std::unexpected(std::move(index.error()));
      return read_alternative(in, detail::as_variant(out), *index, u, false);
    }
    if (*kind != Kind::Object) {
      return std::unexpected(in.invalid_type(start.offset, "internally tagged enum " + std::string(u.name)));
    }
    // The tag may come last: find it first, then read the object again as
    // the alternative it names.
    if (auto r = in.begin_object(); !r) return r;
    std::optional<std::size_t> index;
    for (;;) {
      auto key = in.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      if ((*key)->name != u.tag) {
        if (auto r = in.skip_value(); !r) return r;
        continue;
      }
      if (index)
        return std::unexpected(in.data_error((*key)->offset, detail::duplicate_field_message(u.tag)));
      auto found = read_tag(in, u);
      if (!found) return std::unexpected(std::move(found.error()));
      index = *found;
    }
    if (!index) return std::unexpected(in.data_error(in.offset() - 1, detail::missing_field_message(u.tag)));
    in.rewind(start);
    if (auto r = in.begin_object(); !r) return r;
    return read_alternative(in, detail::as_variant(out), *index, u, true);
  }

  static void write(Writer& out, const T& value) {
    const TaggedUnion<T>& u = json_union(Tag<T>{});
    const Variant& v = detail::as_variant(value);
    out.begin_object();
    out.key(u.tag);
    out.string(u.variants[v.index()]);
    std::visit(
        [&](const auto& alternative) {
          using Alternative = std::remove_cvref_t<decltype(alternative)>;
          detail::write_members(out, alternative, json_record(Tag<Alternative>{}));
        },
        v);
    out.end_object();
  }

 private:
  static std::expected<std::size_t, JsonError> read_tag(Reader& in, const TaggedUnion<T>& u) {
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    const std::size_t at = in.offset();
    if (*kind != Kind::String) return std::unexpected(in.invalid_type(at, "variant identifier"));
    auto name = in.read_string_view();
    if (!name) return std::unexpected(std::move(name.error()));
    for (std::size_t i = 0; i < u.variants.size() && i < std::variant_size_v<Variant>; ++i) {
      if (u.variants[i] == *name) return i;
    }
    return std::unexpected(in.data_error(at, detail::unknown_variant_message(*name, u.variants)));
  }

  template <std::size_t I = 0>
  static Result read_alternative(Reader& in, Variant& out, std::size_t index, const TaggedUnion<T>& u,
                                 bool object) {
    if constexpr (I < std::variant_size_v<Variant>) {
      if (index != I) return read_alternative<I + 1>(in, out, index, u, object);
      using Alternative = std::variant_alternative_t<I, Variant>;
      static_assert(RecordType<Alternative>, "every alternative of a tagged union is a record");
      Alternative& alternative = out.template emplace<I>();
      const Record<Alternative>& record = json_record(Tag<Alternative>{});
      if (object) return detail::read_members(in, alternative, record, &u.tag);
      return detail::read_elements(in, alternative, record);
    } else {
      return {};
    }
  }
};

}  // namespace tavrin::core::json
