// The options window's line about the GNOME Shell extension: shown only while GNOME Shell runs
// without the app's extension enabled, on a bus of the test's own that plays the shell and the
// extension.
#include "platform/desktop/GnomeShellExtension.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using platform::GnomeShellExtension;
using testing_support::waitFor;

TEST(ShellExtensionHint, ShowsWhileGnomeShellRunsWithoutTheExtension) {
  testing_support::PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  testing_support::Controller ctl;
  platform::View *hint = ctl->extensionHint();
  ASSERT_NE(hint, nullptr) << "the options window has the line";
  EXPECT_TRUE(hint->isHidden()) << "no GNOME Shell (the tests run offscreen)";

  platform::StatusItem *item = ctl->statusItemForTesting();
  item->useGnomeShellExtension(new GnomeShellExtension(bus.connect(), item));
  QDBusConnection shell = bus.connect();
  shell.interface()->registerService(GnomeShellExtension::ShellName);
  EXPECT_TRUE(waitFor([&] { return !hint->isHidden(); }));
  EXPECT_TRUE(hint->qtWidget()->property("text").toString().contains(GnomeShellExtension::Uuid))
      << "it names the extension to enable";

  shell.interface()->registerService(GnomeShellExtension::ExtensionName);
  EXPECT_TRUE(waitFor([&] { return hint->isHidden(); }));
  shell.interface()->unregisterService(GnomeShellExtension::ExtensionName);
  EXPECT_TRUE(waitFor([&] { return !hint->isHidden(); }));
  shell.interface()->unregisterService(GnomeShellExtension::ShellName);
  EXPECT_TRUE(waitFor([&] { return hint->isHidden(); }));
}

} // namespace
