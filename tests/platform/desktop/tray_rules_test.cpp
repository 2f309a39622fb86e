// The tray's pure decisions: who called, what a scroll asks for, which click to ignore.
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/TrayCaller.h"

#include <gtest/gtest.h>

namespace {

using Place = platform::TrayClick::Place;

// The same pair of numbers means different things by caller: waybar's are a place inside the icon,
// the others' a place on the screen. From those others 0,0 stands for no known place, while for
// waybar it is the icon's corner.
TEST(TrayRules, TheCallingProcessSaysWhatTheCoordinatesMean) {
  struct Case {
    const char *process;
    int x, y;
    Place place;
    const char *host;
  };
  // A panel name counts as xfce only with digits between its two dashes and the whole name
  // matching. Names that fit no entry fall back to sni.
  const Case cases[] = {
      {"waybar", 11, 15, Place::InsideIcon, "waybar"},
      {"waybar", 0, 0, Place::InsideIcon, "waybar"}, // the icon's corner is a place too
      {"gnome-shell", 1108, 16, Place::Screen, "gnome-appindicator"},
      {"plasmashell", 1064, 776, Place::Screen, "plasma"},
      {"xfce4-panel", 1200, 780, Place::Screen, "xfce"},
      {"panel-7-systray", 1200, 780, Place::Screen, "xfce"},
      {"panel-12-systra", 1200, 780, Place::Screen, "xfce"}, // comm keeps 15 characters
      {"wrapper-2.0", 1200, 780, Place::Screen, "xfce"},
      {"kded5", 300, 20, Place::Screen, "sni"},
      {"kded5", 0, 0, Place::Unknown, "sni"},
      {"", 5, 0, Place::Screen, "sni"},
      {"", 0, 0, Place::Unknown, "sni"},
      {"waybar-helper", 11, 15, Place::Screen, "sni"}, // names match whole
      {"panel-x-systray", 1, 1, Place::Screen, "sni"},
      {"panel--systray", 1, 1, Place::Screen, "sni"},
      {"panel-7", 1, 1, Place::Screen, "sni"},
      {"xpanel-7-systray", 1, 1, Place::Screen, "sni"},
  };
  for (const Case &c : cases) {
    const platform::TrayCaller caller = platform::trayCallerFor(QString::fromLatin1(c.process), c.x, c.y);
    EXPECT_EQ(caller.place, c.place) << c.process << " " << c.x << "," << c.y;
    EXPECT_EQ(caller.host, QLatin1String(c.host)) << c.process;
  }
}

TEST(TrayRules, AScrollAsksForOneVolumeKeyPerNotchInTheHostsOwnUnits) {
  struct Case {
    const char *host;
    std::vector<std::pair<long long, const char *>> calls; // delta, orientation
    // One result per call, positive for louder and negative for quieter.
    std::vector<long long> steps;
  };
  // Where a notch is 120 units, part notches add up: 50, 50 and 50 make 150, so the third call
  // gives the one step, and the -30 after it gives none. A horizontal or missing orientation gives
  // no step. Case in the orientation does not matter.
  const Case cases[] = {
      {"plasma", {{120, "vertical"}, {-120, "vertical"}, {-360, "Vertical"}}, {1, -1, -3}},
      {"plasma", {{50, "vertical"}, {50, "vertical"}, {50, "vertical"}, {-30, "vertical"}}, {0, 0, 1, 0}},
      {"sni", {{240, "VERTICAL"}, {120, "horizontal"}, {120, ""}}, {2, 0, 0}},
      // GTK hosts: one unit per notch, positive downwards (quieter).
      {"gnome-appindicator", {{1, "vertical"}, {-1, "vertical"}, {-3, "vertical"}}, {-1, 1, 3}},
      {"waybar", {{1, "vertical"}, {-1, "vertical"}, {1, "horizontal"}}, {-1, 1, 0}},
      {"xfce", {{2, "vertical"}}, {-2}},
      {"plasma", {{2147483647LL * 120, "vertical"}}, {2147483647LL}}, // no overflow
  };
  for (const Case &c : cases) {
    // Holds the part of a notch left over between calls. It starts at zero for each case, so no
    // remainder leaks from one host to the next.
    long long carry = 0;
    std::vector<long long> steps;
    for (const auto &[delta, orientation] : c.calls)
      steps.push_back(platform::volumeStepsForScroll(QLatin1String(c.host), delta, QLatin1String(orientation), carry));
    EXPECT_EQ(steps, c.steps) << c.host;
  }
}

} // namespace
