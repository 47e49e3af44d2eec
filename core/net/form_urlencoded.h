// application/x-www-form-urlencoded, as the URL Standard reads and writes it:
// sign-in form bodies and the query of the browser sign-in callback.
//
// Parsing never fails: '+' reads as a space, "%XX" as its byte, any other '%'
// stays, and bytes that are not UTF-8 read as U+FFFD. Serializing writes
// spaces as '+' and percent-encodes everything but ASCII letters, digits and
// "*-._", so serialize(parse(x)) is stable and parse(serialize(fields))
// gives the fields back when they are valid UTF-8.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::core {

struct FormField {
  std::string name;
  std::string value;
  bool operator==(const FormField&) const = default;
};

// The fields in order; names may repeat. Empty pieces ("a&&b") are skipped.
std::vector<FormField> parse_form_urlencoded(std::string_view input);

std::string serialize_form_urlencoded(std::span<const FormField> fields);

}  // namespace tavrin::core
