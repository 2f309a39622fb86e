/*
 * Checks where a menu opens for a given anchor, menu size and set of screens. The path is the same
 * throughout: screenForAnchor picks a screen, chooseMenuSide decides once which way the menu
 * opens, and menuTopLeft turns that decision and a size into a corner. Because the side is kept
 * apart from the position, a menu whose height changes can be placed again without switching
 * sides, which the tests on growing menus rely on. Expected corners are worked out in pixels, and
 * QRect's right() and bottom() name the last pixel inside, one less than position plus size.
 */
#include "platform/desktop/MenuPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using platform::menuTopLeft;
using platform::PanelEdge;
using platform::ScreenArea;

const QSize kMenu(234, 507);
const QRect kScreen(0, 0, 1280, 800);

// A click is an anchor of one pixel, so its left and right edges coincide: a menu aligned to
// either one starts or ends exactly at x.
QRect click(int x, int y) { return {x, y, 1, 1}; }
// The free area equals the full geometry, as when no panel reserves space, so the panel's edge and
// depth have to be derived from the anchor.
ScreenArea whole(const QRect &r) { return {r, r}; }

// The name also becomes the suffix of the generated test's name, so it must be unique and hold
// only letters, digits and underscores. The last two fields are the expected results.
struct PlaceCase {
  const char *name;
  std::vector<ScreenArea> screens;
  QRect anchor;
  QSize size;
  QPoint topLeft;
  PanelEdge panel;
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const PlaceCase &c, std::ostream *os) { *os << c.name; }

class MenuPlacement : public testing::TestWithParam<PlaceCase> {};

// Every case opens one menu: its corner at the anchor, out of the panel, on the anchor's screen.
TEST_P(MenuPlacement, OpensAtTheAnchorAwayFromThePanelAndOnItsScreen) {
  const PlaceCase &c = GetParam();
  const int index = platform::screenForAnchor(c.screens, c.anchor);
  // Stops here on -1, which would become a huge index once cast to size_t.
  ASSERT_GE(index, 0);
  const ScreenArea &screen = c.screens[size_t(index)];
  const platform::MenuSide side = platform::chooseMenuSide(c.anchor, c.size, screen);
  const QPoint at = menuTopLeft(c.anchor, c.size, side);
  EXPECT_EQ(at, c.topLeft);
  EXPECT_EQ(side.panel, c.panel);
  const QRect menu(at, c.size);
  // The size is capped at the screen's, so a menu taller than its screen can still pass: at 900
  // high on 800, its first 800 rows must be on the screen, which forces its top to 0.
  EXPECT_TRUE(screen.geometry.contains(QRect(at, c.size.boundedTo(screen.geometry.size())))) << "off its screen";
  // A menu taller than the free area can neither fit in it nor be sure to clear the anchor, so
  // both checks apply only when the height fits.
  if (c.size.height() <= screen.available.height()) {
    EXPECT_TRUE(screen.available.contains(menu)) << "off the free area: " << menu.x() << "," << menu.y();
    EXPECT_FALSE(menu.contains(c.anchor.center())) << "the menu covers what was clicked";
  }
}

// With a reserved strip the menu touches the free area: above a panel that starts at 756, a height
// of 507 gives the top 249. Without one, the strip is taken as twice the anchor's distance from
// the edge, as if the click hit the panel's middle: y = 16 puts the top at 32, and y = 783 on 800
// leaves 17, so the menu ends at 800 - 34 = 766 and starts at 259. Across, a menu that would pass
// the right edge ends at the anchor instead: 1100 - 233 = 867.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuPlacement,
    testing::Values(
        // Panels that reserve their strip (X11 window managers, some Wayland desktops).
        PlaceCase{"top_bar_reserved",
                  {{kScreen, QRect(0, 32, 1280, 768)}},
                  click(1100, 16),
                  kMenu,
                  {867, 32},
                  PanelEdge::Top},
        PlaceCase{"bottom_panel_reserved_kde_x11",
                  {{kScreen, QRect(0, 0, 1280, 756)}},
                  click(1064, 778),
                  kMenu,
                  {831, 249},
                  PanelEdge::Bottom},
        PlaceCase{"top_panel_icon_rect_xfce",
                  {{kScreen, QRect(0, 28, 1280, 772)}},
                  QRect(1200, 2, 24, 24),
                  kMenu,
                  {990, 28},
                  PanelEdge::Top},
        PlaceCase{"left_panel_reserved_opens_down",
                  {{kScreen, QRect(48, 0, 1232, 800)}},
                  click(24, 200),
                  kMenu,
                  {48, 200},
                  PanelEdge::Left},
        PlaceCase{"left_panel_reserved_low_click_opens_up",
                  {{kScreen, QRect(48, 0, 1232, 800)}},
                  click(24, 700),
                  kMenu,
                  {48, 194},
                  PanelEdge::Left},
        PlaceCase{"right_panel_reserved",
                  {{kScreen, QRect(0, 0, 1232, 800)}},
                  click(1256, 100),
                  kMenu,
                  {998, 100},
                  PanelEdge::Right},
        // Panels that reserve nothing (Wayland): the panel is guessed from the anchor.
        PlaceCase{"top_bar_guessed_gnome", {whole(kScreen)}, click(1100, 16), kMenu, {867, 32}, PanelEdge::Top},
        PlaceCase{"top_bar_guessed_left_end", {whole(kScreen)}, click(200, 16), kMenu, {200, 32}, PanelEdge::Top},
        PlaceCase{"bottom_panel_guessed_kde_wayland",
                  {whole(kScreen)},
                  click(1064, 778),
                  kMenu,
                  {831, 249},
                  PanelEdge::Bottom},
        PlaceCase{
            "bottom_bar_guessed_waybar", {whole(kScreen)}, click(1262, 783), kMenu, {1029, 259}, PanelEdge::Bottom},
        PlaceCase{"tray_icon_rect_guessed",
                  {whole(kScreen)},
                  QRect(1250, 772, 24, 24),
                  kMenu,
                  {1040, 259},
                  PanelEdge::Bottom},
        PlaceCase{"right_panel_guessed", {whole(kScreen)}, click(1262, 200), kMenu, {1010, 200}, PanelEdge::Right},
        PlaceCase{"left_panel_guessed", {whole(kScreen)}, click(20, 300), kMenu, {40, 293}, PanelEdge::Left},
        // Clicks in the corners: a horizontal panel wins.
        PlaceCase{"corner_top_left", {whole(kScreen)}, click(2, 2), kMenu, {2, 4}, PanelEdge::Top},
        PlaceCase{"corner_top_right", {whole(kScreen)}, click(1275, 3), kMenu, {1042, 6}, PanelEdge::Top},
        PlaceCase{"corner_bottom_left", {whole(kScreen)}, click(5, 795), kMenu, {5, 283}, PanelEdge::Bottom},
        PlaceCase{"corner_bottom_right", {whole(kScreen)}, click(1279, 799), kMenu, {1046, 291}, PanelEdge::Bottom},
        // Away from any panel (a pointer position): below and to the right when it fits.
        PlaceCase{"middle_of_the_screen", {whole(kScreen)}, click(640, 200), kMenu, {640, 201}, PanelEdge::None},
        PlaceCase{"middle_low_right", {whole(kScreen)}, click(1200, 600), kMenu, {967, 93}, PanelEdge::None},
        // Several screens, with offsets and of different sizes.
        PlaceCase{"side_by_side_second_screen_reserved",
                  {whole(kScreen), {QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)}},
                  click(3000, 1060),
                  kMenu,
                  {2767, 533},
                  PanelEdge::Bottom},
        PlaceCase{"side_by_side_first_screen_next_to_the_second",
                  {whole(kScreen), whole(QRect(1280, 0, 1920, 1080))},
                  click(1275, 780),
                  kMenu,
                  {1042, 253},
                  PanelEdge::Bottom},
        PlaceCase{"stacked_second_screen_offset_top_bar",
                  {whole(QRect(0, 0, 1920, 1080)), whole(QRect(320, 1080, 1280, 800))},
                  click(400, 1095),
                  kMenu,
                  {400, 1110},
                  PanelEdge::Top},
        PlaceCase{"screen_at_negative_offset",
                  {whole(QRect(-1280, -200, 1280, 800)), whole(QRect(0, 0, 1920, 1080))},
                  click(-10, 585),
                  kMenu,
                  {-243, 63},
                  PanelEdge::Bottom},
        PlaceCase{"anchor_in_a_gap_goes_to_the_nearest_screen",
                  {whole(kScreen), whole(QRect(1400, 0, 1280, 800))},
                  click(1300, 200),
                  kMenu,
                  {1046, 200},
                  PanelEdge::Right},
        // Taller than the free space: its top edge stays on the screen.
        PlaceCase{"taller_than_the_space",
                  {{kScreen, QRect(0, 0, 1280, 756)}},
                  click(1064, 778),
                  QSize(234, 900),
                  {831, 0},
                  PanelEdge::Bottom}),
    [](const auto &info) { return std::string(info.param.name); });

// The side is chosen once for the first size and reused for each height, so only the top moves:
// 249 for 507, 49 for 707, 289 for 467. Both screens must agree, because the guessed strip, twice
// the 22 pixels below the click, equals the reserved 44.
TEST(MenuPlacement, RowsThatGrowAMenuAboveABottomPanelKeepItsBottomEdge) {
  for (const ScreenArea &screen : {ScreenArea{kScreen, QRect(0, 0, 1280, 756)}, whole(kScreen)}) {
    const QRect anchor = click(1064, 778);
    const platform::MenuSide side = platform::chooseMenuSide(anchor, kMenu, screen);
    for (const int height : {507, 527, 707, 467}) {
      const QSize size(kMenu.width(), height);
      const QRect menu(menuTopLeft(anchor, size, side), size);
      EXPECT_EQ(menu.bottom(), 755) << height;
      EXPECT_EQ(menu.right(), 1064) << "its right edge stays at the click";
    }
  }
}

TEST(MenuPlacement, RowsThatGrowAMenuBelowATopBarKeepItsTopEdgeUntilTheScreenEnds) {
  const QRect anchor = click(1100, 16);
  const platform::MenuSide side = platform::chooseMenuSide(anchor, kMenu, whole(kScreen));
  struct Step {
    int height;
    int top;
  };
  // From a top of 32, a height of 768 ends exactly at the screen's 800. At 790 it would run 22
  // pixels past, so the top moves up by that much, to 10, and the menu then overlaps the bar's
  // strip rather than leaving the screen.
  for (const Step s : {Step{507, 32}, Step{768, 32}, Step{790, 10}}) {
    const QPoint at = menuTopLeft(anchor, QSize(kMenu.width(), s.height), side);
    EXPECT_EQ(at.y(), s.top) << s.height;
  }
}

// An empty screen list gives -1, so callers must check the index before using it.
TEST(MenuPlacement, NoScreenGivesNoIndex) { EXPECT_EQ(platform::screenForAnchor({}, click(1, 1)), -1); }

} // namespace
