#pragma once

// For the tests of outlets whose widgets are made after the description loads (the options
// window, the remote panel).

#include "platform/desktop/Control.h"
#include "platform/desktop/Nib.h"
#include "platform/desktop/TextField.h"
#include "platform/desktop/Window.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace awaited_testing {

// How many widgets of that name exist.
inline int made(const char *name) {
  int n = 0;
  for (QWidget *w : QApplication::allWidgets())
    n += w->objectName() == QLatin1String(name);
  return n;
}

template <class T> T *outlet(platform::Nib &nib, const char *name) {
  return qobject_cast<T *>(nib.objectNamed(QString::fromLatin1(name)).get());
}

// Hears what the made widgets report to their delegates and targets.
struct Recorder final : platform::TextFieldDelegate, platform::WindowDelegate, platform::Responder {
  QStringList heard;
  QList<int> senderTags; // of the controls that sent the actions heard
  void controlTextDidChange(const platform::Notification &n) override {
    heard << n.name + u' ' + qobject_cast<platform::TextField *>(n.object)->stringValue();
  }
  bool controlTextViewDoCommandBySelector(platform::Control *, QObject *, const platform::Selector &command) override {
    heard << command;
    return true;
  }
  void windowWillClose(const platform::Notification &n) override { heard << n.name; }
  bool tryToPerform(const platform::Selector &action, QObject *sender) override {
    heard << action;
    auto *control = qobject_cast<platform::Control *>(sender);
    senderTags << (control ? control->tag() : -1);
    return true;
  }
};

// What a piece of state shows once the widgets of `top` are made, set before that and set after,
// and what the outlets read back of it before and after.
struct SetBeforeAndAfter {
  QString shownBefore, shownAfter, readBefore, readAfter;
};

// Loads the real description twice; `make` makes the widgets (and returns the widget `shown` reads
// off), `done` puts them away again. Setting must make no widget, nor reading back when
// `readKeeps` (a read of what only a made widget knows makes it).
inline SetBeforeAndAfter setBeforeAndAfter(const char *top, const std::function<QWidget *(platform::Nib &)> &make,
                                           const std::function<void(platform::Nib &)> &set,
                                           const std::function<QString(platform::Nib &)> &read,
                                           const std::function<QString(platform::Nib &, QWidget *)> &shown,
                                           const std::function<void(platform::Nib &)> &done, bool readKeeps) {
  SetBeforeAndAfter out;
  for (const bool setFirst : {true, false}) {
    std::unique_ptr<platform::Nib> nib = platform::Nib::load(QStringLiteral(LUMITACK_BUNDLE_DIR "/MainMenu.ui"));
    EXPECT_NE(nib, nullptr);
    if (!nib)
      return out;
    EXPECT_EQ(made(top), 0) << "loading makes no widget";
    if (setFirst) {
      set(*nib);
      EXPECT_EQ(made(top), 0) << "setting makes no widget";
      out.readBefore = read(*nib);
      if (readKeeps)
        EXPECT_EQ(made(top), 0) << "reading back what was set makes no widget";
    }
    QWidget *widget = make(*nib);
    EXPECT_EQ(made(top), 1);
    if (setFirst)
      out.readAfter = read(*nib);
    else
      set(*nib);
    (setFirst ? out.shownBefore : out.shownAfter) = shown(*nib, widget);
    if (done)
      done(*nib);
  }
  return out;
}

} // namespace awaited_testing
