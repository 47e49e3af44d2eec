// Host parsing and serialization: IPv6, IPv4 with its number forms, opaque
// hosts and domains through IDNA.
#include <unicode/uidna.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/net/url_internal.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace tavrin::core {

namespace url_internal {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return hex_value(c) >= 0; }
using platform::ascii_lower;

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// The result has at least one part, so callers may use back() without a check: "" gives one empty
// part, and "a." gives "a" and "". When no dot is left, dot - start exceeds the rest and substr
// stops at the end.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool is_forbidden_host_byte(unsigned char c) {
  // The explicit length is needed because the list begins with a NUL, at which a plain literal
  // would end.
  static constexpr std::string_view forbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// '%' can still be there after percent-decoding, for example from "%25", and is refused in a
// domain.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6

std::expected<Ipv6Host, UrlError> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto at_end = [&] { return p >= input.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("IPv6-invalid-compression");
    p += 2;
    // compress is the index just after the gap. The gap itself takes up one piece, so "::" stands
    // for at least one zero piece.
    compress = ++piece;
  }
  while (!at_end()) {
    if (piece == 8) return fail("IPv6-too-many-pieces");
    if (at(p) == ':') {
      if (compress) return fail("IPv6-multiple-compression");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read, so value fits 16 bits; a fifth digit is neither ':' nor
    // '.' and fails below.
    while (length < 4 && !at_end() && is_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !at_end()) {
      if (length == 0) return fail("IPv4-in-IPv6-invalid-code-point");
      // The digits were read as hex but belong to a decimal IPv4 part, so they are read again from
      // the first one.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return fail("IPv4-in-IPv6-too-many-pieces");
      int numbers_seen = 0;
      while (!at_end()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail("IPv4-in-IPv6-invalid-code-point");
          }
        }
        if (at_end() || !is_digit(at(p))) return fail("IPv4-in-IPv6-invalid-code-point");
        while (!at_end() && is_digit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero is refused: "0" is accepted, "01" is not.
            return fail("IPv4-in-IPv6-invalid-code-point");
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail("IPv4-in-IPv6-out-of-range-part");
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail("IPv4-in-IPv6-too-few-parts");
      break;
    }
    if (!at_end() && at(p) == ':') {
      ++p;
      // A single ':' at the end announces a piece that does not come; "1::" passes because a
      // second ':' follows.
      if (at_end()) return fail("IPv6-invalid-code-point");
    } else if (!at_end()) {
      return fail("IPv6-invalid-code-point");
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, and swaps zeros into their place.
    // For "2001:db8::1" piece is 4 and compress 3, so one swap exchanges address[7] with
    // address[3].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("IPv6-too-few-pieces");
  }
  return Ipv6Host{address};
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a single zero piece written out, and the strict comparison below keeps
  // the first of equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out;
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // After an earlier piece one ':' is already written, so one more completes "::"; at the
      // start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is always written, so a zero piece outside
      // the shortened run reads "0".
      if (digit != 0 || started || shift == 0) {
        out += hex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

// ---- IPv4

// A number in decimal, octal ("0" prefix) or hex ("0x" prefix). Values that
// do not fit any address saturate, which is enough to refuse them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // A lone "0" is too short for either prefix and stays decimal. "0x" leaves no digits and gives
  // 0, while "08" fails because 8 is not an octal digit.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 2^40 lies above the largest limit in parse_ipv4, 2^32, yet 16 times as much still fits 64
  // bits, so value cannot wrap however long the input is.
  constexpr std::uint64_t saturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = std::min(value * radix + digit, saturated);
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<Ipv4Host, UrlError> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4-too-many-parts");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return fail("IPv4-non-numeric-part");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("IPv4-out-of-range-part");
  }
  // The last number fills the bytes that the others leave. In "192.0.513" three numbers give a
  // limit of 2^16; 513 is 2 * 256 + 1, so the address is 192.0.2.1. With four numbers the limit is
  // 256.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return fail("IPv4-out-of-range-part");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return Ipv4Host{static_cast<std::uint32_t>(address)};
}

// ---- Domains

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The IDNA processor is immutable, so one serves every thread.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return idna.get();
}

// ICU always checks hyphens and DNS lengths; the URL parser does neither.
constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

enum class IdnaDirection { ToAscii, ToUnicode };

std::optional<std::string> run_idna(std::string_view domain, IdnaDirection direction, std::uint32_t& errors) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // A first guess at the size. On overflow ICU reports the length it needs, and the second attempt
  // uses a buffer of that size.
  std::string out(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const auto call = direction == IdnaDirection::ToAscii ? uidna_nameToASCII_UTF8 : uidna_nameToUnicodeUTF8;
    const int32_t length = call(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    // Set only on success. These are findings about the domain, separate from status, and the
    // caller decides which of them count.
    errors = info.errors;
    return out;
  }
  return std::nullopt;
}

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  // ASCII domains are only lower-cased, "xn--" labels included: browsers do
  // not validate them, and the URL test data agrees.
  if (std::all_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return ascii_lower(domain);
  }
  std::uint32_t errors = 0;
  const auto result = run_idna(domain, IdnaDirection::ToAscii, errors);
  // Errors in the ignored mask, such as an overlong label, do not refuse the domain; an empty
  // result does.
  if (!result || (errors & ~ignored_idna_errors) != 0 || result->empty()) {
    return fail("domain-to-ASCII");
  }
  if ((errors & UIDNA_ERROR_HYPHEN_3_4) != 0) {
    // Without the hyphen checks a label may still not read "xn--..." once
    // decoded; ICU only tells "hyphens at 3 and 4", so look at the labels.
    std::uint32_t unicode_errors = 0;
    const auto unicode = run_idna(*result, IdnaDirection::ToUnicode, unicode_errors);
    if (!unicode) return fail("domain-to-ASCII");
    const auto labels = split_on_dots(*unicode);
    if (std::any_of(labels.begin(), labels.end(), starts_with_ace_prefix)) {
      return fail("domain-to-ASCII");
    }
  }
  return *result;
}

// Checks the text before encoding it. '%' is allowed, so escapes stay undecoded, and letter case
// is kept. Non-ASCII bytes are encoded: "é" becomes "%C3%A9".
std::expected<Host, UrlError> parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(),
                  [](char c) { return is_forbidden_host_byte(static_cast<unsigned char>(c)); })) {
    return fail("host-invalid-code-point");
  }
  if (input.empty()) return EmptyHost{};
  std::string encoded;
  append_percent_encoded(encoded, input, EncodeSet::C0Control);
  return OpaqueHost{std::move(encoded)};
}

}  // namespace

// Brackets are tested first, so special and non-special URLs alike can hold an IPv6 address. The
// callers refuse empty text before asking for a domain; only an opaque host may be empty.
// Forbidden bytes are checked after decoding and IDNA, since decoding can bring them in: "a%2Fb"
// becomes "a/b" and is refused.
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("IPv6-unclosed");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return *address;
  }
  if (is_opaque) return parse_opaque_host(input);
  const std::string domain = platform::replace_invalid_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  if (std::any_of(ascii->begin(), ascii->end(),
                  [](char c) { return is_forbidden_domain_byte(static_cast<unsigned char>(c)); })) {
    return fail("domain-invalid-code-point");
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(address.error());
    return *address;
  }
  return DomainHost{std::move(*ascii)};
}

}  // namespace url_internal

std::string serialize_host(const Host& host) {
  return std::visit(
      platform::Overloaded{
          [](const DomainHost& h) { return h.name; },
          [](const Ipv4Host& h) {
            return std::to_string(h.address >> 24) + '.' + std::to_string((h.address >> 16) & 0xFF) + '.' +
                   std::to_string((h.address >> 8) & 0xFF) + '.' + std::to_string(h.address & 0xFF);
          },
          [](const Ipv6Host& h) { return '[' + url_internal::serialize_ipv6(h.pieces) + ']'; },
          [](const OpaqueHost& h) { return h.text; },
          [](const EmptyHost&) { return std::string(); },
      },
      host);
}

}  // namespace tavrin::core
