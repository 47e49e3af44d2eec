// The pictures and fonts the launcher carries inside its executable.
//
// The 43 pictures are the PNG files of resources/images, compiled in
// uncompressed under ":/images/<path>" (QML: "qrc:/images/<path>"); the four
// Liberation fonts under ":/fonts/". load_embedded_asset gives a picture's
// stored bytes as a view, without copying or decoding; only the listed paths
// answer, compared exactly (case matters).
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::launcher::ui {

struct EmbeddedPicture {
  std::string_view path;  // relative, forward slashes, e.g. "icons/close.png"
  int width;
  int height;
};

// In table order.
extern const std::array<EmbeddedPicture, 46> embedded_pictures;

// The stored PNG bytes of a listed path; std::nullopt for any other path.
std::optional<std::span<const std::byte>> load_embedded_asset(std::string_view path);
// The listed paths that begin with `prefix`, in table order ("" lists all).
std::vector<std::string_view> list_embedded_assets(std::string_view prefix);

// The resource path of a listed picture (":/images/<path>").
QString embedded_asset_path(std::string_view path);

// Registers Liberation Serif and Liberation Sans, regular and bold, with the
// application's font database. Needs the Qt application object. The error
// names the font that was refused.
std::expected<void, std::string> register_embedded_fonts();

}  // namespace tavrin::launcher::ui
