/*
 * Builds one palette and one default font and sets both on the application. The palette is filled
 * in two passes, first the colours for all states and then dimmer ones for the disabled state.
 * Only the finished palette is handed over, so the application never holds a half-filled one.
 */
#include "launcher/ui/kit/theme.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>

namespace tavrin::launcher::ui {

void apply_theme(QGuiApplication& application) {
  QPalette palette;
  const auto set = [&palette](QPalette::ColorRole role, QRgb rgb) {
    // QColor::fromRgb ignores the alpha byte, so these six-digit values still give opaque colours.
    palette.setColor(QPalette::All, role, QColor::fromRgb(rgb));
  };
  set(QPalette::Window, 0x13151C);
  set(QPalette::WindowText, 0xD6CBB5);
  set(QPalette::Highlight, 0xE6BF47);
  set(QPalette::Base, 0x241B0F);
  set(QPalette::Mid, 0xA1823D);
  set(QPalette::Dark, 0x705932);
  set(QPalette::Button, 0x20222A);
  set(QPalette::PlaceholderText, 0xB0A38D);
  set(QPalette::AlternateBase, 0x25242A);
  set(QPalette::Text, 0xF0DFC5);
  set(QPalette::Light, 0x373024);
  set(QPalette::ButtonText, 0xF0DFC5);
  set(QPalette::Link, 0xE6BF47);
  set(QPalette::ToolTipBase, 0x13151C);
  set(QPalette::ToolTipText, 0xD6CBB5);
  // Disabled texts are dimmed towards the window colour, so a row or control
  // that cannot be used never looks like one that can.
  const auto disabled = [&palette](QPalette::ColorRole role, QRgb rgb) {
    // Must run after the QPalette::All pass, which also writes the disabled group and would
    // overwrite these colours.
    palette.setColor(QPalette::Disabled, role, QColor::fromRgb(rgb));
  };
  disabled(QPalette::WindowText, 0x6B675F);
  disabled(QPalette::Text, 0x6B675F);
  disabled(QPalette::ButtonText, 0x6B675F);
  disabled(QPalette::PlaceholderText, 0x4F4C47);
  disabled(QPalette::Link, 0x6E6242);
  disabled(QPalette::HighlightedText, 0x6B675F);
  application.setPalette(palette);

  QFont font(QStringLiteral("Liberation Serif"));
  font.setPixelSize(16);
  font.setWeight(QFont::Normal);
  application.setFont(font);
}

}  // namespace tavrin::launcher::ui
