/*
 * Checks the build ID from two sides: the running test program against what readelf prints for it,
 * and the note parser against note areas built in memory. The helpers note and joined lay out
 * those areas, with descriptor bytes that count up from 0xA0, so the expected text shows which
 * bytes were taken.
 */
#include "crash/build_id.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/system_paths.h"

namespace tavrin::crash {
namespace {

// Returns the command's standard output, or an empty string when the pipe cannot be opened. The
// unique_ptr closes the pipe on return, and a read of 0 bytes ends the loop.
std::string run_and_read(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {};
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
    out.append(buffer.data(), n);
  return out;
}

TEST(BuildId, EqualsTheNoteThatReadelfReportsForThisProgram) {
  const auto exe = platform::current_exe();
  ASSERT_TRUE(exe);
  const std::string notes = run_and_read("readelf -n '" + exe->string() + "'");
  const auto label = notes.find("Build ID: ");
  ASSERT_NE(label, std::string::npos) << notes;
  // 10 is the length of the label, so the tail begins at the first digit.
  const std::string tail = notes.substr(label + 10);
  const std::string hex = tail.substr(0, tail.find_first_not_of("0123456789abcdef"));
  ASSERT_EQ(hex.size(), 32u) << "linked without --build-id=md5";
  const std::string expected = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                               hex.substr(16, 4) + "-" + hex.substr(20, 12);
  EXPECT_EQ(executable_build_id(), expected);
  EXPECT_EQ(executable_build_id(), expected);  // kept, not recomputed differently
}

// One note: header, name padded to `alignment`, descriptor padded likewise.
std::vector<std::byte> note(std::uint32_t type, std::string_view name, std::size_t desc_size,
                            std::size_t alignment = 4) {
  auto pad = [&](std::size_t n) { return (n + alignment - 1) / alignment * alignment; };
  // The vector starts zeroed, so the padding needs no writing.
  std::vector<std::byte> out(12 + pad(name.size()) + pad(desc_size));
  const std::uint32_t header[3] = {static_cast<std::uint32_t>(name.size()),
                                   static_cast<std::uint32_t>(desc_size), type};
  std::memcpy(out.data(), header, sizeof header);
  std::memcpy(out.data() + 12, name.data(), name.size());
  for (std::size_t i = 0; i < desc_size; ++i) out[12 + pad(name.size()) + i] = std::byte(0xA0 + i);
  return out;
}

std::vector<std::byte> joined(std::initializer_list<std::vector<std::byte>> parts) {
  std::vector<std::byte> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(BuildId, NoteParsingFindsTheGnuBuildIdAndRefusesAnythingElse) {
  const std::string_view gnu{"GNU\0", 4};
  const std::string id16 = "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf";
  struct Case {
    const char* what;
    std::vector<std::byte> notes;
    std::size_t alignment;
    std::optional<std::string> id;
  };
  // Both halves of the match are tried alone: the first note in "after another note" has the right
  // owner but type 1, and "other owner" has type 3 but a different name.
  const std::vector<Case> cases = {
      {"md5 id", note(3, gnu, 16), 4, id16},
      {"sha1 id keeps the first 16 bytes", note(3, gnu, 20), 4, id16},
      {"after another note", joined({note(1, {"GNU\0", 4}, 16), note(3, gnu, 16)}), 4, id16},
      {"eight-byte padding", joined({note(5, {"GNU\0", 4}, 12, 8), note(3, gnu, 16, 8)}), 8, id16},
      {"too short", note(3, gnu, 8), 4, std::nullopt},
      {"other owner", note(3, {"Go\0\0", 4}, 16), 4, std::nullopt},
      {"no notes", {}, 4, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(build_id_from_elf_notes(c.notes, c.alignment), c.id) << c.what;

  const auto whole = note(3, gnu, 16);
  // One byte less leaves 15 bytes for a descriptor that claims 16.
  EXPECT_EQ(build_id_from_elf_notes(std::span(whole).first(whole.size() - 1), 4), std::nullopt);
  auto huge = note(3, gnu, 16);
  // Replaces the descriptor size. Added to the descriptor's offset of 16 in 32 bits, it would wrap
  // to 0 and seem to fit, so the parser has to compare it with the bytes left.
  const std::uint32_t lie = 0xFFFFFFF0;
  std::memcpy(huge.data() + 4, &lie, sizeof lie);
  EXPECT_EQ(build_id_from_elf_notes(huge, 4), std::nullopt);
}

}  // namespace
}  // namespace tavrin::crash
