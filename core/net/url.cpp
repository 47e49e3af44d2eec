/*
 * Turns address text into a Url, writes a Url back to text, and resolves absolute-path references
 * against a base. parse_url builds a UrlParser, whose constructor decodes and trims the input and
 * whose run walks it by code point, filling the fields of one Url. The states share a text buffer,
 * and many step the position back so that the next state reads the same character again.
 * Serialization joins the stored parts, which were encoded while parsing. resolve_reference
 * assembles a whole address as text and sends it through the same parser.
 */
#include "core/net/url.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/net/url_internal.h"
#include "platform/ascii.h"
#include "platform/debug_format.h"
#include "platform/utf8.h"

namespace tavrin::core {

using platform::append_utf8;
using url_internal::append_percent_encoded;
using url_internal::EncodeSet;
using url_internal::fail;

std::string UrlError::text() const {
  return std::visit(
      platform::Overloaded{[](const Invalid& v) { return fmt::format("invalid URL: {}", v.reason); }},
      value_);
}

std::string UrlError::debug() const {
  return std::visit(platform::Overloaded{[](const Invalid& v) {
                      return platform::DebugRecord("Invalid").field("reason", v.reason).finish();
                    }},
                    value_);
}

// UrlError keeps only a view of the reason, so the text must outlive the error; the callers pass
// string literals.
std::unexpected<UrlError> url_internal::fail(std::string_view reason) {
  return std::unexpected(UrlError(UrlError::Invalid{reason}));
}

namespace {

// Stands for the end of input. It lies above U+10FFFF, the largest code point, so no decoded
// character can equal it.
constexpr char32_t eof = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
// The cast would cut a larger code point short, so the parser calls this only for characters
// already checked to be ASCII.
char ascii_lower(char32_t c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? (c | 0x20) : c); }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

using platform::iequals_ascii;

bool is_single_dot_segment(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }

// The Path state leaves "%2e" undecoded in its buffer, so the escaped spellings must match here:
// "/a/.%2E/b" becomes "/b".
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

// What is left of the input after C0 controls and spaces at both ends and
// every tab and newline are gone.
std::u32string preprocess(std::string_view input) {
  std::u32string decoded = url_internal::utf8_decode(input);
  const auto is_trimmed = [](char32_t c) { return c <= 0x20; };
  const auto first = std::find_if_not(decoded.begin(), decoded.end(), is_trimmed);
  // base() points just past the last kept character. When nothing is kept, first is the end and
  // last the beginning, so the test below fails and the result is empty.
  const auto last = std::find_if_not(decoded.rbegin(), decoded.rend(), is_trimmed).base();
  std::u32string out;
  if (first < last) {
    out.reserve(static_cast<std::size_t>(last - first));
    std::copy_if(first, last, std::back_inserter(out),
                 [](char32_t c) { return c != '\t' && c != '\n' && c != '\r'; });
  }
  return out;
}

// Counts the bytes that do not continue a sequence (10xxxxxx): "é" is C3 A9, of which only C3
// counts. The text must be well-formed UTF-8.
std::size_t code_point_count(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

// The standard's basic URL parser, one state per case, in its order.
class UrlParser {
 public:
  // The base is borrowed and must live until run returns. run moves the result out, so a parser
  // serves one call.
  UrlParser(std::string_view input, const Url* base) : input_(preprocess(input)), base_(base) {}

  std::expected<Url, UrlError> run();

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // Positions outside the input read as eof, so the states can look ahead freely and handle the
  // end like a character.
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && i < std::ssize(input_) ? input_[static_cast<std::size_t>(i)] : eof;
  }
  bool starts_with_windows_drive_letter(std::ptrdiff_t i) const {
    if (!is_ascii_alpha(at(i)) || (at(i + 1) != ':' && at(i + 1) != '|')) return false;
    const char32_t third = at(i + 2);
    return third == eof || third == '/' || third == '\\' || third == '?' || third == '#';
  }
  void shorten_path() {
    auto& path = url_.segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  // Needs a base; the Relative and RelativeSlash states, which call this, are reached only when
  // there is one.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
};

// A state either consumes c or does --p, so that the next state sees c again after the loop's ++p.
// The end of input is processed as one more character, which lets a state finish its pending
// buffer there. Errors return at once.
std::expected<Url, UrlError> UrlParser::run() {
  State state = State::SchemeStart;
  // Holds the unfinished scheme, authority, host, port or path segment. Apart from SchemeStart
  // beginning a scheme and FileHost handing on a drive letter, a state leaves it empty for the
  // next one.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool special = false;
  const std::ptrdiff_t end = std::ssize(input_);

  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = at(p);
    // "\" reads as "/" in special URLs.
    const bool slash = c == '/' || (special && c == '\\');
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(c);
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer);
          buffer.clear();
          special = is_special_scheme(url_.scheme_);
          if (url_.scheme_ == "file") {
            state = State::File;
          } else if (special && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            // With a base of the same scheme, "https:c" is relative to that base; without one it
            // names the host c.
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            // The skip reaches the first '/' and the loop passes it, so PathOrAuthority sees what
            // follows: a second '/' starts an authority, anything else a path.
            state = State::PathOrAuthority;
            ++p;
          } else {
            url_.opaque_path_ = "";
            state = State::OpaquePath;
          }
        } else {
          // Not a scheme after all: read the whole input again as relative.
          buffer.clear();
          state = State::NoScheme;
          // The loop's ++p makes this 0, so "a/b" starts over from its first character.
          p = -1;
        }
        break;

      case State::NoScheme:
        // An opaque path has no segments to replace, so only a fragment resolves against it: "#x"
        // on "mailto:a" gives "mailto:a#x".
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) {
          return fail("missing-scheme-non-relative-URL");
        }
        if (base_->has_opaque_path()) {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url_.scheme_ = base_->scheme_;
        special = is_special_scheme(url_.scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::Fragment;
          } else if (c != eof) {
            url_.query_.reset();
            shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_authority_from_base();
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // Both branches lead to the same state, which passes over leftover slashes. Missing ones
        // are tolerated too: "https:h" has the host h.
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Only the last '@' ends the user information; earlier ones belong to it.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char byte : buffer) {
            // The first ':' splits user name from password and is not stored; later ones are
            // encoded. The flag outlives this loop, so text before a further '@' still goes to the
            // password.
            if (byte == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url_.password_ : url_.username_,
                                   std::string_view(&byte, 1), EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == eof || slash || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) return fail("host-missing");
          p -= static_cast<std::ptrdiff_t>(code_point_count(buffer)) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          append_utf8(buffer, c);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("host-missing");
          auto host = url_internal::parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == eof || slash || c == '?' || c == '#') {
          --p;
          // Only a non-special URL may have an empty host here; parse_host turns it into
          // EmptyHost.
          if (special && buffer.empty()) return fail("host-missing");
          auto host = url_internal::parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          append_utf8(buffer, c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == eof || slash || c == '?' || c == '#') {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char digit : buffer) {
              // Capped at 65536, one past the largest port, so a long run of digits cannot
              // overflow: the next product is at most 655369 and is cut back again.
              port = std::min<std::uint32_t>(port * 10 + static_cast<std::uint32_t>(digit - '0'), 65536);
            }
            if (port > 65535) return fail("port-out-of-range");
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail("port-invalid");
        }
        break;

      case State::File:
        url_.scheme_ = "file";
        special = true;
        url_.host_ = EmptyHost{};
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::Fragment;
          } else if (c != eof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(p)) {
              shorten_path();
            } else {
              url_.segments_.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(p) && !base_->segments_.empty() &&
                is_normalized_windows_drive_letter(base_->segments_[0])) {
              url_.segments_.push_back(base_->segments_[0]);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/x": the drive letter is the first path segment, not a
            // host; the buffer carries it into the path state.
            state = State::Path;
          } else if (buffer.empty()) {
            url_.host_ = EmptyHost{};
            state = State::PathStart;
          } else {
            auto host = url_internal::parse_host(buffer, false);
            if (!host) return std::unexpected(host.error());
            const auto* domain = std::get_if<DomainHost>(&*host);
            if (domain != nullptr && domain->name == "localhost") *host = EmptyHost{};
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          append_utf8(buffer, c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url_.query_ = "";
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state = State::Fragment;
        } else if (c != eof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == eof || slash || c == '?' || c == '#') {
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            // A dot segment at the end leaves an empty segment to keep the trailing slash:
            // "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
            if (!slash) url_.segments_.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url_.segments_.emplace_back();
          } else {
            // Only the first segment can be a drive. shorten_path recognises just the ':' form, so
            // "C|" is rewritten before it is stored.
            if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url_.segments_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url_.query_ = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::Fragment;
          }
        } else {
          // '%' is not in the Path set, so escapes in the input are kept as written and not
          // encoded twice.
          append_percent_encoded(buffer, c, EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = "";
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state = State::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded, so that
          // removing those later cannot leave a trailing space.
          const char32_t next = at(p + 1);
          *url_.opaque_path_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != eof) {
          append_percent_encoded(*url_.opaque_path_, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#') {
          url_.fragment_ = "";
          state = State::Fragment;
        } else if (c != eof) {
          append_percent_encoded(*url_.query_, c, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;

      case State::Fragment:
        if (c != eof) append_percent_encoded(*url_.fragment_, c, EncodeSet::Fragment);
        break;
    }
    // Tested after the switch because a state may have stepped back at the end of input; p is then
    // below end and the next state still sees eof. Empty input reaches NoScheme this way.
    if (p >= end) break;
  }
  return std::move(url_);
}

std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::serialize() const {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_port();
  } else if (!opaque_path_ && segments_.size() > 1 && segments_[0].empty()) {
    // Without the "/." a path "//x" would read back as the host "x".
    out += "/.";
  }
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = parse_url(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    return scheme_ + "://" + host_port();
  }
  return "null";
}

std::string Url::hostname() const { return host_ ? serialize_host(*host_) : std::string(); }

std::string Url::host_port() const {
  std::string out = hostname();
  if (host_ && port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const std::string& segment : segments_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : ""; }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : ""; }

// ---- RFC 3986 reference resolution

namespace {

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  const auto drop_last_segment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  // Each turn strips a dot segment or moves one segment to the output. For "/a/b/../c" the output
  // grows to "/a/b"; then "/../c" becomes "/c" and the output "/a", giving "/a/c".
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 to skip the segment's own '/'; the one it finds stays for the next
      // turn.
      const std::size_t next = input.find('/', 1);
      output += input.substr(0, next);
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return output;
}

}  // namespace

std::expected<Url, UrlError> resolve_reference(const Url& base, std::string_view reference) {
  if (!reference.starts_with('/') || reference.starts_with("//")) {
    return fail("reference is not an absolute path");
  }
  // The parser strips tabs and line breaks, which could turn "/\t/host" into
  // a reference to another host.
  if (reference.find_first_of("\t\r\n") != std::string_view::npos) {
    return fail("reference contains a tab or line break");
  }
  const std::size_t hash_at = reference.find('#');
  // Without a '#', substr takes the whole text. The '?' is searched only before the '#', so one
  // inside the fragment starts no query.
  const std::string_view before_fragment = reference.substr(0, hash_at);
  const std::size_t query_at = before_fragment.find('?');

  std::string target = base.scheme() + ':';
  // This sees literal dots only; spellings such as "%2e%2e" are resolved when parse_url reads the
  // target.
  const std::string path = remove_dot_segments(before_fragment.substr(0, query_at));
  if (base.host()) {
    target += "//";
    if (!base.username().empty() || !base.password().empty()) {
      target += base.username();
      if (!base.password().empty()) target += ':' + base.password();
      target += '@';
    }
    target += base.host_port();
  } else if (path.starts_with("//")) {
    // With no authority written before it, "//x" would be read as a host.
    target += "/.";
  }
  target += path;
  if (query_at != std::string_view::npos) target += before_fragment.substr(query_at);
  if (hash_at != std::string_view::npos) target += reference.substr(hash_at);
  auto resolved = parse_url(target);
  // Checks the parsed result, so the promise about scheme, host and port does not rest on the
  // string assembly above. A parse error is returned unchanged.
  if (resolved && (resolved->scheme() != base.scheme() || resolved->hostname() != base.hostname() ||
                   resolved->port() != base.port())) {
    return fail("reference leaves the origin of its base");
  }
  return resolved;
}

}  // namespace tavrin::core
