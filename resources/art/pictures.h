// The launcher's pictures, each drawn from gradients and shapes at the pixel
// size the views lay it out at. draw_pictures.cpp lists them by path.
#pragma once

#include <QImage>
#include <QString>

namespace tavrin::art {

// The family names of the fonts the generator loaded from files.
struct Fonts {
  QString serif_bold;
};

// Scenes (scenes.cpp).
QImage draw_dusk();
QImage draw_moonlit();
QImage draw_world_eu1();

// Figures and the brand (figures.cpp).
QImage draw_monk();
QImage draw_logo(const Fonts& fonts);
QImage draw_game_icon(const Fonts& fonts);

// Frames, cards, buttons and the progress bar (frames.cpp).
QImage draw_panel_frame();
enum class CardState { Normal, Hover, Selected };
QImage draw_server_card(CardState state);
enum class ButtonState { Normal, Hover, Pressed, Disabled };
QImage draw_primary_button(ButtonState state);
QImage draw_progress_track();
QImage draw_progress_fill();
enum class Edge { Top, Bottom, Left, Right };
QImage draw_border_edge(Edge edge);
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };
QImage draw_border_corner(Corner corner);

// Icons (icons.cpp).
enum class Glyph {
  Settings,
  Minimize,
  Maximize,
  Close,
  Check,
  Download,
  Pause,
  Play,
  Repair,
  Notes,
  ReportBug,
  SignOut,
  ChevronDown,
  Copy,
  Folder,
  Plus,
};
QImage draw_glyph_icon(Glyph glyph);
QImage draw_account_icon();
QImage draw_avatar_ring();
enum class Status { Online, Offline, Maintenance, Error };
QImage draw_status_gem(Status status);

}  // namespace tavrin::art
