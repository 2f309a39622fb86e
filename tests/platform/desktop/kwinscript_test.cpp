/*
 * Checks both directions of the exchange with a KWin script: the script text built from a
 * placement and a D-Bus name, and the argument list that comes back as the answer. Both functions
 * return an optional that is empty when the input is refused, so the tests check for a value
 * before they read it. The limits are tested by changing one thing at a time in a placement that
 * is otherwise accepted.
 */
#include "platform/desktop/KWinScript.h"
#include "platform/desktop/MenuWindowTitle.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::kwin::Placement;

// Accepted as it stands with a valid bus name, so when a test changes one field and the script is
// refused, that field is the reason.
Placement placement() {
  Placement p;
  p.pid = 4242;
  p.x11Window = 0;
  p.move = true;
  p.x = 980;
  p.y = 570;
  p.serial = 7;
  return p;
}

TEST(KWinScript, CarriesTheNumbersAndTheAppsBusNameOnly) {
  const auto text = platform::kwin::placementScript(placement(), QStringLiteral(":1.42"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->contains("var pid = 4242, x11 = 0, move = true, x = 980, y = 570, serial = 7;"));
  EXPECT_TRUE(text->contains(QStringLiteral("var title = \"%1\";").arg(QString::fromUtf8(platform::MenuWindowTitle))));
  // The expected text stops after serial, so the arguments that follow it in the call are not
  // fixed by this check.
  EXPECT_TRUE(text->contains(
      R"(callDBus(":1.42", "/com/lumitack/Remote/KWinPlacer", "com.lumitack.Remote.KWinPlacer", "Placed", serial,)"));
  EXPECT_FALSE(text->contains(QRegularExpression(QStringLiteral("%\\d")))) << "every placeholder is filled";
  // Everything that is not the template comes from the numbers and the name: two placements
  // differ only there.
  Placement other = placement();
  other.pid = 5;
  other.x11Window = 4194307;
  other.move = false;
  other.x = -20;
  other.y = 0;
  other.serial = 8;
  const auto second = platform::kwin::placementScript(other, QStringLiteral(":1.7"));
  ASSERT_TRUE(second);
  QString a = *text, b = *second;
  // Numbers and booleans become N in both texts, which leaves only the template to compare: x =
  // 980 and x = -20 both turn into x = N, and the names :1.42 and :1.7 both into :N.N. Digits
  // inside identifiers change too, but alike on both sides.
  a.replace(QRegularExpression(QStringLiteral("-?\\d+|true|false")), QStringLiteral("N"));
  b.replace(QRegularExpression(QStringLiteral("-?\\d+|true|false")), QStringLiteral("N"));
  EXPECT_EQ(a, b);
}

TEST(KWinScript, RefusesNumbersAndNamesOutOfRange) {
  struct Case {
    const char *name;
    void (*change)(Placement &);
    QString bus;
    bool made;
  };
  // Coordinates may reach 1048576 (1 << 20) either way, and one more is refused; an X11 id must
  // stay below 1 << 29, while 0 is accepted. The bus name must be a colon and two dot-separated
  // numbers of at most nine ASCII digits. It ends up inside a quoted string of the script, so a
  // quote would end that string early. The trailing line feed has its own row because $ in a
  // regular expression also matches just before one.
  const std::vector<Case> cases = {
      {"a placement as the app makes it", [](Placement &) {}, ":1.42", true},
      {"the corner of a far screen", [](Placement &p) { p.x = p.y = -(1 << 20); }, ":1.42", true},
      {"past any screen", [](Placement &p) { p.x = (1 << 20) + 1; }, ":1.42", false},
      {"past any screen, up", [](Placement &p) { p.y = -(1 << 20) - 1; }, ":1.42", false},
      {"no pid", [](Placement &p) { p.pid = 0; }, ":1.42", false},
      {"a pid past pid_max", [](Placement &p) { p.pid = (1 << 22) + 1; }, ":1.42", false},
      {"an X11 id past 29 bits", [](Placement &p) { p.x11Window = 1u << 29; }, ":1.42", false},
      {"an X11 window", [](Placement &p) { p.x11Window = (1u << 29) - 1; }, ":1.42", true},
      {"serial 0", [](Placement &p) { p.serial = 0; }, ":1.42", false},
      {"a well-known name", [](Placement &) {}, "com.lumitack.Remote", false},
      {"a name that closes the string", [](Placement &) {}, ":1.42\", \"x", false},
      {"a name with a line feed", [](Placement &) {}, ":1.42\n", false},
      {"no name", [](Placement &) {}, "", false},
      {"nine digits each", [](Placement &) {}, ":123456789.123456789", true},
      {"ten digits", [](Placement &) {}, ":1.1234567890", false},
      {"no number after the dot", [](Placement &) {}, ":1.", false},
      {"no dot", [](Placement &) {}, ":142", false},
      {"two colons", [](Placement &) {}, "::1.42", false},
      {"three numbers", [](Placement &) {}, ":1.42.5", false},
      {"digits of another script", [](Placement &) {}, ":\u0661.\u0664\u0662", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Placement p = placement();
    c.change(p);
    EXPECT_EQ(platform::kwin::placementScript(p, c.bus).has_value(), c.made);
  }
}

TEST(KWinScript, ReadsTheScriptsAnswer) {
  struct Case {
    const char *name;
    // Seven values by position: serial, x, y, width, height, active, waited. Numbers may arrive as
    // numeric text, but the last two must be real booleans, so 1 is refused.
    QVariantList args;
    bool ok;
  };
  // KWin passes the script's numbers as ints or as doubles, depending on how they were made.
  const std::vector<Case> cases = {
      {"ints", {7, 980, 570, 300, 200, true, false}, true},
      {"doubles", {7.0, 980.0, 570.0, 300.0, 200.0, false, true}, true},
      {"a fraction", {7, 980.5, 570, 300, 200, true, false}, false},
      {"too few", {7, 980, 570, 300, 200, true}, false},
      {"too many", {7, 980, 570, 300, 200, true, false, 1}, false},
      {"a string for a number", {"7", 980, 570, 300, 200, true, false}, true},
      {"text that is no number", {"seven", 980, 570, 300, 200, true, false}, false},
      {"a number for a boolean", {7, 980, 570, 300, 200, 1, false}, false},
      {"a negative size", {7, 980, 570, -300, 200, true, false}, false},
      {"far off any screen", {7, 980, 5000000, 300, 200, true, false}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = platform::kwin::parseAnswer(c.args);
    ASSERT_EQ(a.has_value(), c.ok);
    if (a) {
      EXPECT_EQ(a->serial, 7);
      EXPECT_EQ(a->frame, QRect(980, 570, 300, 200));
    }
  }
  // The loop compares only the serial and the frame. Here the two flags differ, so reading them in
  // the wrong order would fail.
  const auto a = platform::kwin::parseAnswer({7, 980, 570, 300, 200, true, false});
  EXPECT_TRUE(a->active);
  EXPECT_FALSE(a->waited);
}

} // namespace
