/*
 * Runs sample activation tokens through the usability check: the forms that hosts send pass, while
 * an empty token, one with a newline or tab, and one above 512 characters are refused. The bound
 * itself is still accepted.
 */
#include "platform/desktop/WindowActivation.h"

#include <gtest/gtest.h>

namespace {

TEST(ActivationToken, TakesWhatHostsSendAndRefusesWhatCannotBeAToken) {
  struct Case {
    QString token;
    bool usable;
  };
  const Case cases[] = {
      {QStringLiteral("4b3a9a0e-2f1c-4a8e-9d1b-7f0c2e8a5d61"), true},
      {QStringLiteral("gnome-shell/Lumitack Remote/2983-0-box_TIME123456"), true},
      {QStringLiteral("not-granted-666"), true},
      {QString(), false},
      {QStringLiteral("token\nXDG_ACTIVATION_TOKEN=other"), false},
      {QStringLiteral("tab\there"), false},
      {QString(513, QLatin1Char('a')), false},
      {QString(512, QLatin1Char('a')), true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::isUsableActivationToken(c.token), c.usable) << c.token.left(40).toStdString();
}

} // namespace
