#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <vector>

class QWidgetAction;

namespace bench {

// What Qt itself takes for a keystroke in a menu, with nothing of the app's: a bare QMenu whose
// first row is a QLineEdit that is edited, then ten QWidgetAction rows that are retitled (and
// hidden when there are fewer titles), drawn by the next turn of the event loop.
class KeystrokeFloor {
public:
  KeystrokeFloor();
  void open();
  // One keystroke: the field takes `text`, the rows the first ten of `titles`; returns when the
  // menu has laid out and painted them.
  void type(const QString &text, const QStringList &titles);

private:
  QMenu menu_;
  QLineEdit *field_;
  std::vector<QWidget *> rows_;
  std::vector<QWidgetAction *> actions_;
};

} // namespace bench
