#include "platform/desktop/Application.h"

#include <QThreadPool>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

// The offscreen platform has no tray, no raise and no grabs; its warnings about that are noise.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  static const char *const noise[] = {"This plugin does not support", "systemTrayWindowChanged",
                                      "QSystemTrayIcon::setVisible"};
  for (const char *n : noise)
    if (message.contains(QLatin1String(n)))
      return;
  fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

// One application object for the whole test program, as in the real app.
int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  qInstallMessageHandler(quietHandler);
  platform::Application app(argc, argv);
  // Nothing may run on a pool thread while the tests set HOME and others: fontconfig, for one, reads
  // the environment, and getenv() is not safe against a setenv() in another thread (a crash once in
  // a few hundred runs when the font database filled on a pool thread as the application started).
  QThreadPool::globalInstance()->waitForDone();
  return RUN_ALL_TESTS();
}
