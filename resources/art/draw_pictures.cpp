// Draws every picture the launcher carries and writes it as a PNG under the
// images folder, at the pixel size the views lay it out at.
//
//   draw_pictures --serif-bold <LiberationSerif-Bold.ttf> --out <images folder>
//                 [--only <part of a path>] [--preview <home.png>]
//
// --only redraws the matching pictures. --preview also composes, from the
// pictures in the images folder, the home screen over dusk (<home.png>) and
// over moonlit (<home>-moonlit.png) and a sheet of the other pictures at the
// sizes the views draw them (<home>-pictures.png), to judge them together.
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "resources/art/pictures.h"
#include "resources/art/preview.h"

namespace tavrin::art {
namespace {

// One entry of the output list. path is relative to the images folder and is also the text --only
// searches. size is not handed to draw; it is what the drawn image is checked against.
struct Picture {
  const char* path;
  QSize size;
  std::function<QImage()> draw;
};

// The order here is the order of drawing and of the printed names. Two entries capture fonts by
// reference, so the list must not outlive the Fonts it was made from. A size changed here must be
// changed in the drawing function too, or the run stops at that picture.
std::vector<Picture> pictures(const Fonts& fonts) {
  const QSize icon(128, 128);
  return {
      {"backgrounds/dusk.png", {1440, 810}, draw_dusk},
      {"backgrounds/moonlit.png", {1440, 810}, draw_moonlit},
      {"characters/monk.png", {561, 840}, draw_monk},
      {"brand/logo.png", {640, 222}, [&fonts] { return draw_logo(fonts); }},
      {"servers/eu-1.png", {640, 480}, draw_world_eu1},
      {"ui/panel-frame.png", {384, 256}, draw_panel_frame},
      {"ui/server-card-selected.png", {256, 192}, [] { return draw_server_card(CardState::Selected); }},
      {"ui/server-card-normal.png", {256, 192}, [] { return draw_server_card(CardState::Normal); }},
      {"ui/server-card-hover.png", {256, 192}, [] { return draw_server_card(CardState::Hover); }},
      {"ui/button-primary-normal.png", {320, 120}, [] { return draw_primary_button(ButtonState::Normal); }},
      {"ui/button-primary-hover.png", {320, 120}, [] { return draw_primary_button(ButtonState::Hover); }},
      {"ui/button-primary-pressed.png", {320, 120}, [] { return draw_primary_button(ButtonState::Pressed); }},
      {"ui/button-primary-disabled.png",
       {320, 120},
       [] { return draw_primary_button(ButtonState::Disabled); }},
      {"ui/progress-track.png", {514, 49}, draw_progress_track},
      {"ui/progress-fill.png", {505, 37}, draw_progress_fill},
      {"icons/settings.png", icon, [] { return draw_glyph_icon(Glyph::Settings); }},
      {"icons/minimize.png", icon, [] { return draw_glyph_icon(Glyph::Minimize); }},
      {"icons/maximize.png", icon, [] { return draw_glyph_icon(Glyph::Maximize); }},
      {"icons/close.png", icon, [] { return draw_glyph_icon(Glyph::Close); }},
      {"icons/check.png", icon, [] { return draw_glyph_icon(Glyph::Check); }},
      {"icons/download.png", icon, [] { return draw_glyph_icon(Glyph::Download); }},
      {"icons/pause.png", icon, [] { return draw_glyph_icon(Glyph::Pause); }},
      {"icons/play.png", icon, [] { return draw_glyph_icon(Glyph::Play); }},
      {"icons/repair.png", icon, [] { return draw_glyph_icon(Glyph::Repair); }},
      {"icons/notes.png", icon, [] { return draw_glyph_icon(Glyph::Notes); }},
      {"icons/report-bug.png", icon, [] { return draw_glyph_icon(Glyph::ReportBug); }},
      {"icons/sign-out.png", icon, [] { return draw_glyph_icon(Glyph::SignOut); }},
      {"icons/chevron-down.png", icon, [] { return draw_glyph_icon(Glyph::ChevronDown); }},
      {"icons/copy.png", icon, [] { return draw_glyph_icon(Glyph::Copy); }},
      {"icons/folder.png", icon, [] { return draw_glyph_icon(Glyph::Folder); }},
      {"icons/plus.png", icon, [] { return draw_glyph_icon(Glyph::Plus); }},
      {"icons/game.png", {96, 92}, [&fonts] { return draw_game_icon(fonts); }},
      {"icons/account.png", icon, draw_account_icon},
      {"icons/avatar-ring.png", {211, 205}, draw_avatar_ring},
      {"icons/status-online.png", icon, [] { return draw_status_gem(Status::Online); }},
      {"icons/status-offline.png", icon, [] { return draw_status_gem(Status::Offline); }},
      {"icons/status-maintenance.png", icon, [] { return draw_status_gem(Status::Maintenance); }},
      {"icons/status-error.png", icon, [] { return draw_status_gem(Status::Error); }},
      {"ui/border/edge-top.png", {268, 50}, [] { return draw_border_edge(Edge::Top); }},
      {"ui/border/edge-bottom.png", {269, 50}, [] { return draw_border_edge(Edge::Bottom); }},
      {"ui/border/edge-left.png", {46, 260}, [] { return draw_border_edge(Edge::Left); }},
      {"ui/border/edge-right.png", {46, 260}, [] { return draw_border_edge(Edge::Right); }},
      {"ui/border/corner-tl.png", icon, [] { return draw_border_corner(Corner::TopLeft); }},
      {"ui/border/corner-tr.png", icon, [] { return draw_border_corner(Corner::TopRight); }},
      {"ui/border/corner-bl.png", icon, [] { return draw_border_corner(Corner::BottomLeft); }},
      {"ui/border/corner-br.png", icon, [] { return draw_border_corner(Corner::BottomRight); }},
  };
}

// Creates missing parent folders first, as the writer does not; mkpath also succeeds when they
// already exist. Naming the format makes the file a PNG whatever suffix the path has, which
// matters for the preview path taken from the command line.
bool write_png(const QImage& image, const QString& path) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QImageWriter writer(path, "png");
  // For PNG the quality picks the zlib level: 0 is the smallest file.
  writer.setQuality(0);
  return writer.write(image);
}

// Returns 2 for a command line it cannot use, 1 for a font, drawing or file failure and 0 on
// success. It stops at the first failure, and files written before that stay in place.
int run(const QStringList& arguments) {
  QString serif_bold;
  QString out;
  QString only;
  QString preview;
  bool understood = arguments.size() % 2 == 1;  // the program, then name and value pairs
  // With the program and two options there are 5 arguments, read as pairs at 1 and 3. The i + 1
  // bound keeps a last name without a value from being read past the end. When an option is
  // repeated, its last value wins.
  for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
    const QString& name = arguments[i];
    const QString& value = arguments[i + 1];
    if (name == "--serif-bold")
      serif_bold = value;
    else if (name == "--out")
      out = value;
    else if (name == "--only")
      only = value;
    else if (name == "--preview")
      preview = value;
    else
      understood = false;
  }
  // An option given with an empty value counts as missing here, because only the strings are
  // tested.
  if (!understood || serif_bold.isEmpty() || out.isEmpty()) {
    std::fprintf(stderr,
                 "usage: draw_pictures --serif-bold <font file> --out <images folder> [--only <text>] "
                 "[--preview <png>]\n");
    return 2;
  }
  // Qt needs a live QGuiApplication to load a font, and returns -1 for a file it cannot use. The
  // family name is read from the loaded file, so the code does not have to know it beforehand.
  const int font_id = QFontDatabase::addApplicationFont(serif_bold);
  const QStringList families = QFontDatabase::applicationFontFamilies(font_id);
  if (font_id < 0 || families.isEmpty()) {
    std::fprintf(stderr, "cannot load the font %s\n", qPrintable(serif_bold));
    return 1;
  }
  // Has to live until the end of the run: the entries that draw text refer to it, and the previews
  // use it again.
  const Fonts fonts{families.front()};

  for (const Picture& picture : pictures(fonts)) {
    // A plain, case-sensitive substring test: "button-primary" selects the four button states, and
    // "icons/" everything in that folder. If nothing matches, no picture is drawn and that is not
    // an error.
    if (!only.isEmpty() && !QString(picture.path).contains(only)) continue;
    const QImage image = picture.draw();
    // Checked before writing, so a picture of the wrong size does not replace a good file from an
    // earlier run.
    if (image.size() != picture.size) {
      std::fprintf(stderr, "%s: drawn at %dx%d, wanted %dx%d\n", picture.path, image.width(), image.height(),
                   picture.size.width(), picture.size.height());
      return 1;
    }
    const QString path = QDir(out).filePath(picture.path);
    if (!write_png(image, path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
    // Printed after the write succeeded, so standard output lists just the finished pictures,
    // while errors go to standard error.
    std::printf("%s\n", picture.path);
  }
  // Comes after the loop because the previews are composed from the files in the images folder.
  // With --only, the pictures that were skipped are the ones an earlier run left there.
  if (!preview.isEmpty()) {
    // One preview per scene: <name>.png over dusk, <name>-moonlit.png.
    const QFileInfo info(preview);
    // completeBaseName drops only the last suffix, so shots/home.v2.png becomes
    // shots/home.v2-moonlit.png, next to the file that was asked for.
    const QString moonlit = info.dir().filePath(info.completeBaseName() + "-moonlit.png");
    // Dusk goes to exactly the path given; only the moonlit name is derived.
    for (const auto& [scene, path] : {std::pair{QString("backgrounds/dusk.png"), preview},
                                      std::pair{QString("backgrounds/moonlit.png"), moonlit}}) {
      const QImage home = compose_home_preview(out, scene, fonts);
      // A null image means the scene could not be composed; testing it first keeps write_png from
      // being called with nothing to write.
      if (home.isNull() || !write_png(home, path)) {
        std::fprintf(stderr, "cannot compose the preview %s\n", qPrintable(path));
        return 1;
      }
    }
    // The sheet does not depend on a scene, so it is composed once, after both home screens.
    const QString sheet_path = info.dir().filePath(info.completeBaseName() + "-pictures.png");
    const QImage sheet = compose_picture_sheet(out, fonts);
    if (sheet.isNull() || !write_png(sheet, sheet_path)) {
      std::fprintf(stderr, "cannot compose the picture sheet %s\n", qPrintable(sheet_path));
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace tavrin::art

int main(int argc, char** argv) {
  // Draw without a display; text and pictures do not depend on one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform plugin while this object is constructed, so the variable has to be set
  // before it. A platform already chosen in the environment is kept. The object also has to
  // outlive run, which loads fonts and paints text.
  QGuiApplication app(argc, argv);
  return tavrin::art::run(app.arguments());
}
