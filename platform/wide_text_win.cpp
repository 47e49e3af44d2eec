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

std::string from_wide(std::wstring_view text) { return utf16_to_utf8(text); }

}  // namespace tavrin::platform
