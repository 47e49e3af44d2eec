#include "bugreport/redact_reference.h"

#include <algorithm>
#include <array>
#include <span>

#include "bugreport/text.h"
#include "core/selfupdate/text_case.h"
#include "platform/utf8.h"

namespace tavrin::bugreport::reference {
namespace {

constexpr std::array<std::string_view, 8> credential_keys = {"access_token",  "refresh_token", "id_token",
                                                             "client_secret", "code_verifier", "password",
                                                             "authorization", "bearer"};
constexpr std::array<std::string_view, 3> assignment_keys = {"code", "state", "token"};
constexpr std::string_view ascii_delimiters = "\"'<>(),;&?{}[]\\=:";

// One character: its length in bytes, and whether it delimits words. A byte
// that starts no well-formed character is one character of a word.
struct Character {
  std::size_t length = 1;
  bool delimiter = false;
};

Character character_at(std::string_view text, std::size_t at) {
  const auto decoded = platform::decode_utf8(text, at);
  if (!decoded) return {};
  const char32_t c = decoded->code_point;
  const bool ascii_delimiter =
      c < 0x80 && ascii_delimiters.find(static_cast<char>(c)) != std::string_view::npos;
  return {decoded->length, ascii_delimiter || is_white_space(c)};
}

// A delimiter run or a word.
struct Run {
  std::size_t start = 0;
  std::size_t end = 0;
  bool delimiters = false;
};

std::vector<Run> runs_of(std::string_view text) {
  std::vector<Run> runs;
  for (std::size_t at = 0; at < text.size();) {
    const Character c = character_at(text, at);
    if (runs.empty() || runs.back().delimiters != c.delimiter) runs.push_back({at, at, c.delimiter});
    at += c.length;
    runs.back().end = at;
  }
  return runs;
}

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::ranges::find(words, word) != words.end();
}

}  // namespace

std::vector<Word> hidden_words(std::string_view text) {
  std::vector<Word> hidden;
  bool pending = false;
  for (const Run& run : runs_of(text)) {
    // A delimiter run is copied unchanged; the flag survives it.
    if (run.delimiters) continue;
    const std::string_view word = text.substr(run.start, run.end - run.start);
    const std::string lower = core::selfupdate::to_lower_case(word);
    const bool scheme = lower == "basic" || lower == "bearer";
    if (word.size() >= 3 && word.starts_with("eyJ") && std::ranges::count(word, '.') == 2) {
      hidden.push_back({run.start, run.end});
      pending = false;
    } else if (pending && !scheme) {
      hidden.push_back({run.start, run.end});
      pending = false;
    } else if (pending && scheme) {
      pending = true;
    } else if (is_one_of(lower, credential_keys)) {
      pending = true;
    } else if (is_one_of(lower, assignment_keys)) {
      pending = run.end < text.size() && text[run.end] == '=';
    } else {
      pending = false;
    }
  }
  return hidden;
}

std::string redact(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (const Word& word : hidden_words(text)) {
    out.append(text, copied, word.start - copied);
    out += "[redacted]";
    copied = word.end;
  }
  out.append(text, copied);
  return out;
}

std::optional<std::string> fault_of(std::string_view text, std::span<const RedactedSpan> spans) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].start >= spans[i].end || spans[i].end > text.size() ||
        (i > 0 && spans[i].start <= spans[i - 1].end))
      return "pieces out of order, touching or empty";
  }
  std::size_t next = 0;
  for (const Word& word : hidden_words(text)) {
    while (next < spans.size() && spans[next].end <= word.start) ++next;
    if (next == spans.size() || spans[next].start > word.start || spans[next].end < word.end)
      return "keeps \"" + std::string(text.substr(word.start, word.end - word.start)) + "\"";
  }
  return std::nullopt;
}

}  // namespace tavrin::bugreport::reference
