// The committed pictures are what the launcher embeds and what its views lay
// out by pixel size: every one must be there, whole, at its size, and layered
// pictures must carry transparency.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks the picture files on disk against one table, reading PNG structure but decoding no
// pixels. The first test goes from table to disk: read_file loads each file, and read_png_header
// walks its chunks and fills a PngHeader to compare. The second goes from disk to table, catching
// missing and extra files and adding up their size. Adding, removing or resizing a picture
// therefore means changing the table too.
struct Listed {
  const char* path;
  std::uint32_t width;
  std::uint32_t height;
  bool alpha;  // drawn over other things, so it needs transparency
};

// Paths are relative to the images folder and use forward slashes, the form the folder scan
// produces. The count must follow the rows: a larger one would leave entries with a null path.
constexpr std::array<Listed, 46> listed = {{
    {"backgrounds/dusk.png", 1440, 810, false},
    {"backgrounds/moonlit.png", 1440, 810, false},
    {"characters/monk.png", 561, 840, true},
    {"brand/logo.png", 640, 222, true},
    {"servers/eu-1.png", 640, 480, false},
    {"ui/panel-frame.png", 384, 256, true},
    {"ui/server-card-selected.png", 256, 192, true},
    {"ui/server-card-normal.png", 256, 192, true},
    {"ui/server-card-hover.png", 256, 192, true},
    {"ui/button-primary-normal.png", 320, 120, true},
    {"ui/button-primary-hover.png", 320, 120, true},
    {"ui/button-primary-pressed.png", 320, 120, true},
    {"ui/button-primary-disabled.png", 320, 120, true},
    {"ui/progress-track.png", 514, 49, true},
    {"ui/progress-fill.png", 505, 37, true},
    {"icons/settings.png", 128, 128, true},
    {"icons/minimize.png", 128, 128, true},
    {"icons/maximize.png", 128, 128, true},
    {"icons/close.png", 128, 128, true},
    {"icons/check.png", 128, 128, true},
    {"icons/download.png", 128, 128, true},
    {"icons/pause.png", 128, 128, true},
    {"icons/play.png", 128, 128, true},
    {"icons/repair.png", 128, 128, true},
    {"icons/notes.png", 128, 128, true},
    {"icons/report-bug.png", 128, 128, true},
    {"icons/sign-out.png", 128, 128, true},
    {"icons/chevron-down.png", 128, 128, true},
    {"icons/copy.png", 128, 128, true},
    {"icons/folder.png", 128, 128, true},
    {"icons/plus.png", 128, 128, true},
    {"icons/game.png", 96, 92, true},
    {"icons/account.png", 128, 128, true},
    {"icons/avatar-ring.png", 211, 205, true},
    {"icons/status-online.png", 128, 128, true},
    {"icons/status-offline.png", 128, 128, true},
    {"icons/status-maintenance.png", 128, 128, true},
    {"icons/status-error.png", 128, 128, true},
    {"ui/border/edge-top.png", 268, 50, true},
    {"ui/border/edge-bottom.png", 269, 50, true},
    {"ui/border/edge-left.png", 46, 260, true},
    {"ui/border/edge-right.png", 46, 260, true},
    {"ui/border/corner-tl.png", 128, 128, true},
    {"ui/border/corner-tr.png", 128, 128, true},
    {"ui/border/corner-bl.png", 128, 128, true},
    {"ui/border/corner-br.png", 128, 128, true},
}};

const fs::path images_dir = TAVRIN_IMAGES_DIR;

// A file that cannot be opened gives an empty vector, which read_png_header reports as missing or
// empty.
std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The caller must make sure four bytes exist at that offset. Each byte is widened before the
// shift, as a high byte moved by 24 would not fit a signed int. Bytes 00 00 05 A0 give 1440.
std::uint32_t big_endian(const std::vector<unsigned char>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Held as unsigned so that a failure message prints a number, not a character.
  unsigned colour_type = 0;
};

// Checks the signature and that the chunks run whole from IHDR to a final
// IEND (a truncated or padded file fails); gives the IHDR fields.
testing::AssertionResult read_png_header(const std::vector<unsigned char>& bytes, PngHeader& header) {
  constexpr std::array<unsigned char, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.empty()) return testing::AssertionFailure() << "missing or empty";
  // 33 bytes are the signature, 8, plus a whole IHDR chunk, 25, so the fixed offsets read at the
  // end stay in range.
  if (bytes.size() < 33 || !std::equal(signature.begin(), signature.end(), bytes.begin()))
    return testing::AssertionFailure() << "not a PNG";
  std::size_t at = 8;
  std::string first;
  std::string last;
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length = big_endian(bytes, at);
    const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
    if (first.empty()) first = type;
    last = type;
    // Length counts the data alone; 12 covers the length, type and checksum fields. IHDR, with 13
    // bytes of data, moves from 8 to 33. A chunk cut short puts the position past the end of the
    // file, and the final comparison fails.
    at += 12 + std::size_t{length};
    // Stopping here leaves the position short of the file size if anything follows IEND.
    if (type == "IEND") break;
  }
  if (first != "IHDR") return testing::AssertionFailure() << "first chunk is " << first;
  if (last != "IEND" || at != bytes.size())
    return testing::AssertionFailure() << "chunks do not end with IEND at the end of the file";
  // These offsets hold only because the first chunk has been confirmed as IHDR: its data begins at
  // 16, after the signature, length and type.
  header.width = big_endian(bytes, 16);
  header.height = big_endian(bytes, 20);
  header.colour_type = bytes[25];
  return testing::AssertionSuccess();
}

TEST(Pictures, EveryListedPictureIsAWholePngOfItsSize) {
  for (const Listed& picture : listed) {
    SCOPED_TRACE(picture.path);
    const auto bytes = read_file(images_dir / picture.path);
    PngHeader header;
    // Stops the whole test at the first unreadable file, since its header would still be zeros.
    // Size mismatches let the loop go on, and the trace names the picture.
    ASSERT_TRUE(read_png_header(bytes, header));
    EXPECT_EQ(header.width, picture.width);
    EXPECT_EQ(header.height, picture.height);
    // Colour types 4 and 6 carry an alpha channel.
    if (picture.alpha) {
      EXPECT_TRUE(header.colour_type == 4 || header.colour_type == 6) << header.colour_type;
    }
  }
}

// Everything under the folder is embedded into the launcher, so a stray file
// would ship too; and the set must stay small enough to carry.
TEST(Pictures, FolderHoldsExactlyTheListedPicturesInAFewMegabytes) {
  std::set<std::string> found;
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(images_dir)) {
    if (!entry.is_regular_file()) continue;
    found.insert(entry.path().lexically_relative(images_dir).generic_string());
    total += entry.file_size();
  }
  std::vector<std::string> missing;
  for (const Listed& picture : listed) {
    // Erasing each match leaves only unlisted files in the set, so one pass yields both the
    // missing and the stray ones. A path listed twice would count as missing the second time.
    if (found.erase(picture.path) == 0) missing.emplace_back(picture.path);
  }
  EXPECT_THAT(missing, testing::IsEmpty());
  EXPECT_THAT(found, testing::IsEmpty()) << "files that are not launcher pictures";
  // The total includes stray files and must stay below 4194304 bytes.
  EXPECT_LT(total, 4u * 1024 * 1024);
}

}  // namespace
