#include "platform/wide_text_win.h"

#include <windows.h>

#include "platform/utf8.h"

namespace tavrin::platform {

std::expected<std::wstring, OsError> to_wide(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "text contains a NUL byte"));
  }
  if (!is_valid_utf8(text)) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "text is not valid UTF-8"));
  }
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto c = decode_utf8(text, at);  // valid: checked above
    char32_t cp = c->code_point;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
    at += c->length;
  }
  return out;
}

std::string from_wide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = static_cast<char16_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // append_utf8 writes a lone surrogate as U+FFFD.
    append_utf8(out, unit);
  }
  return out;
}

}  // namespace tavrin::platform
