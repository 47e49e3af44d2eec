#include "launcher/ui/kit/embedded_assets.h"

#include <QFontDatabase>
#include <QResource>

namespace tavrin::launcher::ui {

const std::array<EmbeddedPicture, 46> embedded_pictures = {{
    {"backgrounds/dusk.png", 1440, 810},
    {"backgrounds/moonlit.png", 1440, 810},
    {"characters/monk.png", 561, 840},
    {"brand/logo.png", 640, 222},
    {"servers/eu-1.png", 640, 480},
    {"ui/panel-frame.png", 384, 256},
    {"ui/server-card-selected.png", 256, 192},
    {"ui/server-card-normal.png", 256, 192},
    {"ui/server-card-hover.png", 256, 192},
    {"ui/button-primary-normal.png", 320, 120},
    {"ui/button-primary-hover.png", 320, 120},
    {"ui/button-primary-pressed.png", 320, 120},
    {"ui/button-primary-disabled.png", 320, 120},
    {"ui/progress-track.png", 514, 49},
    {"ui/progress-fill.png", 505, 37},
    {"icons/settings.png", 128, 128},
    {"icons/minimize.png", 128, 128},
    {"icons/maximize.png", 128, 128},
    {"icons/close.png", 128, 128},
    {"icons/check.png", 128, 128},
    {"icons/download.png", 128, 128},
    {"icons/pause.png", 128, 128},
    {"icons/play.png", 128, 128},
    {"icons/repair.png", 128, 128},
    {"icons/notes.png", 128, 128},
    {"icons/report-bug.png", 128, 128},
    {"icons/sign-out.png", 128, 128},
    {"icons/chevron-down.png", 128, 128},
    {"icons/copy.png", 128, 128},
    {"icons/folder.png", 128, 128},
    {"icons/plus.png", 128, 128},
    {"icons/game.png", 96, 92},
    {"icons/account.png", 128, 128},
    {"icons/avatar-ring.png", 211, 205},
    {"icons/status-online.png", 128, 128},
    {"icons/status-offline.png", 128, 128},
    {"icons/status-maintenance.png", 128, 128},
    {"icons/status-error.png", 128, 128},
    {"ui/border/edge-top.png", 268, 50},
    {"ui/border/edge-bottom.png", 269, 50},
    {"ui/border/edge-left.png", 46, 260},
    {"ui/border/edge-right.png", 46, 260},
    {"ui/border/corner-tl.png", 128, 128},
    {"ui/border/corner-tr.png", 128, 128},
    {"ui/border/corner-bl.png", 128, 128},
    {"ui/border/corner-br.png", 128, 128},
}};

QString embedded_asset_path(std::string_view path) {
  return QStringLiteral(":/images/") + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

std::optional<std::span<const std::byte>> load_embedded_asset(std::string_view path) {
  for (const EmbeddedPicture& picture : embedded_pictures) {
    if (picture.path != path) continue;
    // Stored uncompressed, so the resource's bytes are the file's bytes.
    QResource resource(embedded_asset_path(path));
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
      return std::nullopt;
    return std::span(reinterpret_cast<const std::byte*>(resource.data()),
                     static_cast<std::size_t>(resource.size()));
  }
  return std::nullopt;
}

std::vector<std::string_view> list_embedded_assets(std::string_view prefix) {
  std::vector<std::string_view> paths;
  for (const EmbeddedPicture& picture : embedded_pictures) {
    if (picture.path.starts_with(prefix)) paths.push_back(picture.path);
  }
  return paths;
}

std::expected<void, std::string> register_embedded_fonts() {
  static constexpr const char* fonts[] = {
      "LiberationSerif-Regular.ttf",
      "LiberationSerif-Bold.ttf",
      "LiberationSans-Regular.ttf",
      "LiberationSans-Bold.ttf",
  };
  for (const char* font : fonts) {
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(font)) < 0) {
      return std::unexpected(std::string("the embedded font ") + font + " was refused");
    }
  }
  return {};
}

}  // namespace tavrin::launcher::ui
