/*
 * Replays keystrokes on a plain QMenu to show what Qt alone costs. The constructor creates every
 * row up front, hidden; open shows the menu, and each call of type then only changes text and
 * visibility before it turns the event loop. rows_ and actions_ run in parallel, index for index.
 */
#include "bench/KeystrokeFloor.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidgetAction>

namespace bench {
namespace {

constexpr int kRows = 10;

// A row that paints its title on a filled background, as the app's rows do.
class TitleRow final : public QWidget {
public:
  TitleRow() { setFixedSize(300, 20); }
  void setTitle(const QString &title) {
    title_ = title;
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().text().color());
    painter.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title_);
  }

private:
  QString title_;
};

} // namespace

KeystrokeFloor::KeystrokeFloor() : field_(new QLineEdit) {
  auto *fieldAction = new QWidgetAction(&menu_);
  // The action takes ownership of the widget, and menu_ owns the action, so field_ needs no
  // delete.
  fieldAction->setDefaultWidget(field_);
  menu_.addAction(fieldAction);
  for (int i = 0; i < kRows; ++i) {
    auto *row = new TitleRow;
    auto *action = new QWidgetAction(&menu_);
    action->setDefaultWidget(row);
    action->setVisible(false);
    menu_.addAction(action);
    rows_.push_back(row);
    actions_.push_back(action);
  }
}

void KeystrokeFloor::open() {
  menu_.popup(QPoint(200, 200));
  QCoreApplication::processEvents();
}

void KeystrokeFloor::type(const QString &text, const QStringList &titles) {
  field_->setText(text);
  for (int i = 0; i < kRows; ++i) {
    // With three titles, rows 0 to 2 are shown and rows 3 to 9 hidden.
    const bool shown = i < titles.size();
    if (shown)
      static_cast<TitleRow *>(rows_[size_t(i)])->setTitle(titles[i]);
    actions_[size_t(i)]->setVisible(shown);
  }
  QCoreApplication::processEvents();
}

} // namespace bench
