// The world list and the news feed of the home screen, and the patch notes
// of the installed game.
//
// Feeds are fetched at start-up and on the refresh control, one fetch at a
// time: a refresh while one runs is ignored. A failed fetch keeps what was
// shown (a failed world list marks its worlds' availability unknown) and
// says why in that panel's status line. When a new world list no longer
// holds the selected world, the first world becomes the selected one and is
// saved. The feeds' words are drawn each on one line and the notes over
// their own lines, neither able to reverse the text around them
// (core/base/display_text.h).
#pragma once

#include <string>

namespace tavrin::launcher::ui {

class HomeBehaviour;

// The target whose release feed the patch notes are read from.
inline constexpr std::string_view notes_release_target = "x86_64-pc-windows-msvc";

class FeedsLoader {
 public:
  explicit FeedsLoader(HomeBehaviour& home) : home_(home) {}

  void refresh_feeds();
  void select_world(const std::string& id);
  void fetch_patch_notes();

 private:
  HomeBehaviour& home_;
};

}  // namespace tavrin::launcher::ui
