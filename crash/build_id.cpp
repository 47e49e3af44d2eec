/*
 * Walks an ELF note area entry by entry and formats the first GNU build ID as grouped hexadecimal
 * text. The sizes come from the data itself, so they are checked against the area before the name
 * or descriptor they describe is read.
 */
#include "crash/build_id.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrin::crash {
namespace {

constexpr std::uint32_t gnu_build_id_type = 3;  // NT_GNU_BUILD_ID
// A note's name size counts the closing NUL, so the length is given explicitly to keep it in the
// view.
constexpr std::string_view gnu_note_name{"GNU\0", 4};
constexpr std::size_t guid_bytes = 16;

std::uint32_t read_u32(std::span<const std::byte> bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);  // notes are in the host's byte order
  return value;
}

std::uint64_t padded(std::uint64_t size, std::size_t alignment) {
  return (size + alignment - 1) / alignment * alignment;
}

std::string guid_text(std::span<const std::byte> bytes) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < guid_bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    const auto byte = std::to_integer<unsigned>(bytes[i]);
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

}  // namespace

std::optional<std::string> build_id_from_elf_notes(std::span<const std::byte> notes, std::size_t alignment) {
  if (alignment != 4 && alignment != 8) alignment = 4;
  std::uint64_t at = 0;
  constexpr std::uint64_t header_size = 12;
  // The check at the end of the loop keeps at within notes.size(), so this unsigned subtraction
  // cannot wrap.
  while (notes.size() - at >= header_size) {
    const std::uint32_t name_size = read_u32(notes, at);
    const std::uint32_t desc_size = read_u32(notes, at + 4);
    const std::uint32_t type = read_u32(notes, at + 8);
    const std::uint64_t name_at = at + header_size;
    // With alignment 4, a name of 4 bytes and a descriptor of 16 put the descriptor at 16 and the
    // next note at 32. The sums are done in 64 bits, where sizes near the 32-bit limit cannot
    // wrap.
    const std::uint64_t desc_at = name_at + padded(name_size, alignment);
    if (desc_at > notes.size() || desc_size > notes.size() - desc_at) return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(notes.data() + name_at), name_size);
    if (type == gnu_build_id_type && name == gnu_note_name) {
      if (desc_size < guid_bytes) return std::nullopt;
      return guid_text(notes.subspan(desc_at, guid_bytes));
    }
    at = desc_at + padded(desc_size, alignment);
    if (at > notes.size()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tavrin::crash
