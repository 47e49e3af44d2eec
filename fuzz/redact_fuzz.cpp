// The cleaning of every text that leaves the launcher in a report or the log
// export: whatever the text, every word the plain word rules hide is hidden, a
// second pass changes nothing, a secret put as the value of a credential key
// anywhere in it is gone, and a known secret never survives.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bugreport/redact.h"
#include "bugreport/redact_reference.h"
#include "fuzz/fuzz_check.h"

namespace {

using tavrin::fuzz::check;

constexpr std::array<std::string_view, 13> credential_keys = {
    "access_token",       "refresh_token", "id_token", "client_secret", "code_verifier", "password",
    "passphrase",         "bearer",        "api_key",  "apikey",        "x-api-key",     "authorization",
    "proxy-authorization"};
// Every delimiter but the backslash, which would turn "\r" + "efresh_token"
// into an escaped line break: white space of several kinds and the ASCII
// delimiters.
constexpr std::array<std::string_view, 21> delimiters = {" ", "\t", "\n", "\u00A0", "\u3000", "\"", "'",
                                                         "<", ">",  "(",  ")",      ",",      ";",  "&",
                                                         "?", "{",  "}",  "[",      "]",      "=",  ":"};

// Reads choices off the front of the input; zero once it is used up.
class Choices {
 public:
  explicit Choices(std::string_view& input) : input_(input) {}
  std::uint8_t next() {
    if (input_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(input_.front());
    input_.remove_prefix(1);
    return byte;
  }

 private:
  std::string_view& input_;
};

bool is_token_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~' || c == '+' || c == '/';
}

// The text with every replacement marked by a byte no secret holds, so a
// secret cannot seem to survive in the replacement text itself.
std::string without_replacements(std::string text) {
  const std::string_view replacement = tavrin::bugreport::redacted_text;
  for (std::size_t at = text.find(replacement); at != std::string::npos;
       at = text.find(replacement, at + 1)) {
    text.replace(at, replacement.size(), "\x01");
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::bugreport::redact_known_secrets;
  using tavrin::bugreport::redact_tokens;
  std::string_view input = tavrin::fuzz::as_text(data, size);
  Choices choices(input);
  const std::uint8_t key_choice = choices.next();
  const std::uint8_t run_choice = choices.next();
  const std::uint8_t place_choice = choices.next();
  const std::uint8_t secret_choice = choices.next();

  tavrin::bugreport::RedactCarry carry;
  check(!tavrin::bugreport::reference::fault_of(input, tavrin::bugreport::redacted_spans(input, carry)),
        "every word the word rules hide is hidden");
  const std::string once = redact_tokens(input);
  check(redact_tokens(once) == once, "a second pass changes nothing");

  // A key, the delimiters after it and a secret, put between two pieces of
  // the text with a delimiter before the key.
  std::string key(credential_keys[key_choice % credential_keys.size()]);
  if (key_choice & 0x80) {
    for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  std::string run(delimiters[(run_choice >> 2) % delimiters.size()]);
  for (int i = 0; i < (run_choice & 3); ++i) run += delimiters[choices.next() % delimiters.size()];
  const std::string secret = "S3CR3T" + std::to_string(secret_choice);
  if (input.find("S3CR3T") == std::string_view::npos) {
    const std::size_t place = input.empty() ? 0 : place_choice % (input.size() + 1);
    const std::string_view before = delimiters[place_choice % delimiters.size()];
    const std::string text = std::string(input.substr(0, place)) + std::string(before) + key + run + secret +
                             std::string(input.substr(place));
    check(without_replacements(redact_tokens(text)).find(secret) == std::string::npos,
          "a credential key's value is hidden");
  }

  // A token-like piece of the text, known as a secret, is gone from every line.
  std::vector<std::string> secrets;
  const std::size_t from = input.empty() ? 0 : secret_choice % input.size();
  std::size_t to = from;
  while (to < input.size() && to - from < 40 && is_token_character(input[to])) ++to;
  if (to - from >= tavrin::bugreport::min_secret_chars) {
    secrets.emplace_back(input.substr(from, to - from));
    const std::string cleaned = without_replacements(redact_known_secrets(input, secrets));
    check(cleaned.find(secrets[0]) == std::string::npos, "a known secret is gone");
  }
  return 0;
}
