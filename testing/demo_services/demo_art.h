// The demo services' pictures, drawn at start with QtGui: landscapes for the
// news, the patch notes and the demo game's release, and the demo player's
// avatar. Every picture is PNG bytes, the same for the same arguments.
//
// Drawing text needs the fonts of a QGuiApplication: make one (the offscreen
// platform is enough) before calling draw_avatar. The landscapes draw no text.
// This header itself needs no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::testing::demo {

enum class Palette { Dusk, Moonlit, Ember, Frost, Festival };

struct Landscape {
  Palette palette = Palette::Dusk;
  int width = 1052;
  int height = 402;
  std::uint32_t seed = 1;  // where the ridges, stars and lanterns fall
};

std::string draw_landscape(const Landscape& landscape);

// A round portrait: a gilded ring around `initial` on a dark ground.
std::string draw_avatar(std::string_view initial, int size);

}  // namespace tavrin::testing::demo
