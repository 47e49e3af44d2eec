/*
 * Checks the layout rules against worked numbers, without a window or a QML engine. Most tests
 * walk a table of named cases and compare each result with one computed by hand. The window test
 * differs in that its steps share a remembered size, so their order within a case matters. The
 * names are attached to failures, so a broken row can be found without counting.
 */
#include "launcher/ui/kit/view_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin::launcher::ui {
namespace {

TEST(ViewRules, WindowKeepsItsProportion) {
  struct Step {
    WindowSize size;
    bool maximized;
    // Empty when the rule is expected to leave the window alone.
    std::optional<WindowSize> resize;
  };
  struct Case {
    const char* name;
    std::optional<WindowSize> last_seen;
    // Steps run in order on one memory, which lets a case follow a correction with the resize
    // event it causes.
    std::vector<Step> steps;
  };
  // Expected sizes follow from 1440 : 810. With equal relative changes the width leads, so 1100
  // wide gives 1100 x 810 / 1440 = 618.75 high.
  const Case cases[] = {
      {"right edge: height follows", WindowSize{1440, 810}, {{{1600, 810}, false, WindowSize{1600, 900}}}},
      {"bottom edge: width follows", WindowSize{1440, 810}, {{{1440, 900}, false, WindowSize{1600, 900}}}},
      {"equal relative changes: width leads",
       WindowSize{1000, 1000},
       {{{1100, 1100}, false, WindowSize{1100, 618.75}}}},
      {"first call: width leads", std::nullopt, {{{1600, 1000}, false, WindowSize{1600, 900}}}},
      {"within a pixel: left alone", WindowSize{1440, 810}, {{{1600.6, 900.4}, false, std::nullopt}}},
      {"minimum size has the proportion", WindowSize{1440, 810}, {{{1024, 576}, false, std::nullopt}}},
      {"the resize's own bounds change does not loop",
       WindowSize{1440, 810},
       {{{1600, 810}, false, WindowSize{1600, 900}}, {{1600, 900}, false, std::nullopt}}},
      {"maximized is left alone, then the rule applies again",
       WindowSize{1440, 810},
       {{{1920, 1200}, true, std::nullopt}, {{1500, 1200}, false, WindowSize{1500, 843.75}}}},
      {"degenerate size", WindowSize{1440, 810}, {{{0, 0}, false, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case, because the call updates its argument and the table is const.
    auto last_seen = c.last_seen;
    for (const auto& step : c.steps) {
      auto resize = keep_window_aspect(step.size, step.maximized, last_seen);
      // An ASSERT, not an EXPECT: on a mismatch the test must stop before the lines below read an
      // empty optional.
      ASSERT_EQ(resize.has_value(), step.resize.has_value());
      // The memory should hold the corrected size after a correction and the observed size
      // otherwise, including for maximized and degenerate windows.
      WindowSize expected_seen = step.resize.value_or(step.size);
      ASSERT_TRUE(last_seen);
      EXPECT_NEAR(last_seen->width, expected_seen.width, 1e-9);
      EXPECT_NEAR(last_seen->height, expected_seen.height, 1e-9);
      if (resize) {
        EXPECT_NEAR(resize->width, step.resize->width, 1e-9);
        EXPECT_NEAR(resize->height, step.resize->height, 1e-9);
      }
    }
  }
}

TEST(ViewRules, StyledTextIsOneCellPerCodePoint) {
  EXPECT_TRUE(styled_text_cells("").empty());
  // The space becomes a two-byte no-break space but still counts as one cell.
  EXPECT_EQ(styled_text_cells("A B"), (std::vector<std::string>{"A", "\xC2\xA0", "B"}));
  // Two-byte sequences stay whole, so five bytes give three cells.
  EXPECT_EQ(styled_text_cells("\xC3\x89t\xC3\xA9"), (std::vector<std::string>{"\xC3\x89", "t", "\xC3\xA9"}));
  // Four bytes, yet one code point and so one cell.
  EXPECT_EQ(styled_text_cells("\xF0\x9F\x90\x89"), (std::vector<std::string>{"\xF0\x9F\x90\x89"}));
  // Broken bytes never split into a half character.
  EXPECT_EQ(styled_text_cells("a\xFF"), (std::vector<std::string>{"a", "\xEF\xBF\xBD"}));
}

TEST(ViewRules, BorderTilesAreCentredOnTheEdge) {
  // Top edge: a 268 x 50 tile scaled to 11 high is 58.96 long.
  EdgeTiling top = edge_tiling(1340, 11, 268, 50);
  EXPECT_DOUBLE_EQ(top.tile_length, 58.96);
  // 1340 / 58.96 is about 22.7, which rounds up to 23; with the two spare tiles that makes 25.
  EXPECT_EQ(top.count, static_cast<int>(std::ceil(1340 / 58.96)) + 2);
  // The middle tile is centred: one tile starts at (L - t) / 2.
  double first_centred = (1340 - 58.96) / 2;
  // The number of tiles between the first one and the centred one. It must be whole, here (640.52
  // + 8.04) / 58.96 = 11.
  double k = (first_centred - top.offset) / top.tile_length;
  EXPECT_NEAR(k, std::round(k), 1e-9);
  EXPECT_LE(top.offset, 0);
  // Starting a full tile or more before the edge would lay a tile nobody sees.
  EXPECT_GT(top.offset, -top.tile_length);
  // The tiles cover the whole edge.
  EXPECT_GE(top.offset + top.count * top.tile_length, 1340);
  // A tile longer than the edge still covers it.
  EdgeTiling short_edge = edge_tiling(10, 11, 268, 50);
  // The centred tile starts at (10 - 58.96) / 2 = -24.48 and alone reaches past the edge's end at
  // 10.
  EXPECT_LE(short_edge.offset, 0);
  EXPECT_GE(short_edge.offset + short_edge.count * short_edge.tile_length, 10);
  // An edge without thickness scales the tile to nothing, which must give the empty tiling and not
  // a division by zero.
  EXPECT_EQ(edge_tiling(100, 0, 268, 50), EdgeTiling{});
}

TEST(ViewRules, MenusAreAsWideAsTheirWidestRowWithinTheirBounds) {
  // An infinite maximum stands for no maximum, leaving the area less its margins as the only upper
  // limit: 1024 - 2 x 8 = 1008.
  const double none = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    double natural, minimum, maximum, area, width;
  };
  for (const Row& row : {
           Row{"short rows: the minimum", 180, 260, none, 1440, 260},
           Row{"a long row widens it", 301.5, 260, none, 1440, 301.5},
           Row{"up to its maximum", 400, 260, 320, 1440, 320},
           Row{"and the window less its margins", 1200, 220, none, 1024, 1008},
           Row{"never below the minimum", 400, 260, 320, 200, 260},
       }) {
    EXPECT_DOUBLE_EQ(menu_width(row.natural, row.minimum, row.maximum, row.area), row.width) << row.name;
  }
}

TEST(ViewRules, ASubmenuOpensBesideItsRow) {
  const Box window{0, 0, 1440, 810};
  // The row ends at 100 + 260 = 360, and 360 + 220 still fits in 1440.
  EXPECT_EQ(place_submenu({100, 200, 260, 30}, 220, 150, window), (PopupPlace{360, 200}));
  // No room on the right: on the left of the row, not over it.
  EXPECT_EQ(place_submenu({1100, 200, 260, 30}, 220, 150, window), (PopupPlace{880, 200}));
  // No room on either side: inside the area, as far right as it goes.
  EXPECT_EQ(place_submenu({100, 200, 900, 30}, 400, 150, {0, 0, 1024, 810}), (PopupPlace{624, 200}));
  // The same row in an area that does not start at 0 shows that its left side is counted: 10 +
  // 1004 - 400 = 614.
  EXPECT_EQ(place_submenu({100, 200, 900, 30}, 400, 150, {10, 10, 1004, 790}), (PopupPlace{614, 200}));
  // Near the bottom: moved up until it fits.
  EXPECT_EQ(place_submenu({100, 700, 260, 30}, 220, 150, window), (PopupPlace{360, 660}));
}

TEST(ViewRules, TheWheelScrollsASidewaysRowACardANotch) {
  struct Row {
    const char* name;
    double position, wheel_x, wheel_y, result;
  };
  // Four cards of 128 with gaps of 12 in a row 270 wide: 548 of content.
  for (const Row& row : {
           Row{"a notch down moves on a card", 0, 0, -120, 140},
           Row{"a notch up goes back", 140, 0, 120, 0},
           Row{"half a notch, half a card", 0, 0, -60, 70},
           Row{"never past the end", 200, 0, -240, 278},
           Row{"never before the start", 50, 0, 360, 0},
           Row{"a sideways wheel counts when it turns more", 0, -120, 30, 140},
       }) {
    // The step of 140 is one card and its gap, 128 + 12. The furthest position is 548 - 270 = 278,
    // which is where two notches from 200 stop instead of at 480.
    EXPECT_DOUBLE_EQ(sideways_scroll(row.position, row.wheel_x, row.wheel_y, 140, 548, 270), row.result)
        << row.name;
  }
  // Content of 200 in a view of 270 leaves no distance to scroll, so the end is 0.
  EXPECT_DOUBLE_EQ(sideways_scroll(0, 0, -120, 140, 200, 270), 0) << "everything fits: no scrolling";
}

TEST(ViewRules, AWrappingRowCentresEachOfItsLines) {
  struct Row {
    const char* name;
    std::vector<double> widths;
    std::vector<ItemPlace> places;
  };
  for (const Row& row : {
           // The line uses 40 + 3 + 60 = 103, leaving 83.5 on each side; the second item starts at
           // 83.5 + 40 + 3 = 126.5. In the next row 100 + 3 + 167 is exactly 270, which still
           // counts as fitting.
           Row{"one line, centred", {40, 60}, {{83.5, 0}, {126.5, 0}}},
           Row{"a full line starts at 0", {100, 167}, {{0, 0}, {103, 0}}},
           Row{"the next item wraps; each line centred on its own",
               {100, 100, 80},
               {{33.5, 0}, {136.5, 0}, {95, 17}}},
           Row{"an item wider than the line has its own line", {300, 20}, {{0, 0}, {125, 17}}},
           Row{"no items", {}, {}},
       }) {
    // Exact comparison works here because the expected places are whole numbers or halves, which a
    // double holds exactly.
    EXPECT_EQ(centred_wrap(row.widths, 3, 270, 14), row.places) << row.name;
  }
}

TEST(ViewRules, AListScrollsAsLittleAsItMustToShowASpan) {
  struct Row {
    const char* name;
    double position, top, bottom, result;
  };
  // A view 400 high over a longer list.
  for (const Row& row : {
           // From position 100 the view shows 100 to 500, so a span of 150 to 450 needs no move. A
           // span ending at 540 needs 540 - 400 = 140.
           Row{"in view: stays", 100, 150, 450, 100},
           Row{"below: its bottom comes to the view's bottom", 0, 500, 540, 140},
           Row{"above: its top comes to the view's top", 300, 200, 240, 200},
           Row{"taller than the view: its top", 0, 100, 600, 100},
       }) {
    EXPECT_DOUBLE_EQ(scroll_into_view(row.position, 400, row.top, row.bottom), row.result) << row.name;
  }
  // Without the guard for a view of no height, the span would count as taller than the view and
  // the list would jump to 70.
  EXPECT_DOUBLE_EQ(scroll_into_view(0, -128, 70, 104), 0) << "a view not laid out yet stays";
}

}  // namespace
}  // namespace tavrin::launcher::ui
