#include "platform/desktop/NibWindow.h"

#include "platform/desktop/CheckBox.h"
#include "platform/desktop/Choice.h"
#include "platform/desktop/Label.h"
#include "platform/desktop/NibLoader.h"
#include "platform/desktop/WidgetBuilder.h"
#include "platform/desktop/Window.h"
#include "platform/foundation/Log.h"

#include <QBuffer>
#include <QPointer>
#include <QWidget>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace platform {
namespace {

// A widget element of a window being read.
struct WidgetRecord {
  QString className;
  QString name;
  QString role;
  QString action;
  int order = 0; // in the description, as the made widgets are found in it
  int radios = 0;
};

std::optional<TextField::Kind> textFieldKind(const QString &className) {
  if (className == QLatin1String("SearchField"))
    return TextField::Kind::Search;
  if (className == QLatin1String("SecureTextField"))
    return TextField::Kind::Secure;
  if (className == QLatin1String("TextField"))
    return TextField::Kind::Plain;
  return std::nullopt;
}

// A window read so far, and what its widgets stand for.
struct WindowReading {
  qsizetype start = 0;
  std::vector<WidgetRecord> open; // the window, then each widget down to the one being read
  bool canWait = true;
  // The outlets in Nib::load's order: text fields, then the other controls and labels, then views.
  std::vector<std::pair<int, AwaitedOutlet>> fields, controls, views;

  // The outlets that a widget of the window stands for, as Nib::load picks them out of made ones.
  void finish(const WidgetRecord &w) {
    if (w.className == QLatin1String("RemoteButton") || w.className == QLatin1String("QMenu") ||
        w.role == QLatin1String("window")) {
      canWait = false;
      return;
    }
    using Role = AwaitedOutlet::Role;
    if (const auto kind = textFieldKind(w.className))
      fields.push_back({w.order, {Role::TextField, w.name, w.action, *kind, 0}});
    if (w.role == QLatin1String("choice"))
      controls.push_back({w.order, {Role::Choice, w.name, w.action, {}, w.radios}});
    else if (w.className == QLatin1String("QCheckBox"))
      controls.push_back({w.order, {Role::CheckBox, w.name, w.action, {}, 0}});
    else if (w.role == QLatin1String("label"))
      controls.push_back({w.order, {Role::Label, w.name, {}, {}, 0}});
    if (w.role == QLatin1String("view"))
      views.push_back({w.order, {Role::View, w.name, {}, {}, 0}});
  }

  std::vector<AwaitedOutlet> outlets() {
    std::vector<AwaitedOutlet> all;
    for (auto *list : {&fields, &controls, &views}) {
      std::stable_sort(list->begin(), list->end(), [](const auto &a, const auto &b) { return a.first < b.first; });
      for (auto &[order, outlet] : *list)
        all.push_back(std::move(outlet));
    }
    return all;
  }
};

// The string of a widget's property (`<property name="…"><string>…</string></property>`); the
// reader is left on the property's end.
QString readPropertyString(QXmlStreamReader &reader) {
  QString value;
  while (reader.readNextStartElement()) {
    if (reader.name() == QLatin1String("string"))
      value = reader.readElementText();
    else
      reader.skipCurrentElement();
  }
  return value;
}

// Makes the window's widgets the first time one of its outlets needs them.
class AwaitedWindow final : public WidgetBuilder {
public:
  AwaitedWindow(QString name, QByteArray description) : name_(std::move(name)), description_(std::move(description)) {}
  void setOutlets(std::vector<std::pair<QString, QPointer<View>>> views, Window *window) {
    views_ = std::move(views);
    window_ = window;
  }
  void build() override;

private:
  QString name_;
  QByteArray description_;
  std::vector<std::pair<QString, QPointer<View>>> views_;
  QPointer<Window> window_;
  bool built_ = false;
};

void AwaitedWindow::build() {
  if (built_)
    return;
  built_ = true;
  QBuffer buffer(&description_);
  buffer.open(QIODevice::ReadOnly);
  std::unique_ptr<QWidget> widget = loadDescriptionWidgets(buffer);
  buffer.close();
  description_.clear();
  if (!widget) {
    log("Cannot make the window %@ of the interface description", name_);
    return;
  }
  // Sized before what was set on its controls reaches them, as when it was made with the rest.
  makeDescriptionWindow(widget.get());
  if (!window_)
    return;
  QWidget *top = widget.release();
  window_->takeBuiltWidget(top);
  for (const auto &[name, view] : views_)
    if (QWidget *w = top->findChild<QWidget *>(name); w && view)
      view->takeBuiltWidget(w);
}

class AwaitingView final : public View {
public:
  explicit AwaitingView(std::shared_ptr<WidgetBuilder> builder) : View(std::move(builder)) {}
};

} // namespace

CutDescription cutOutWindows(const QByteArray &description) {
  CutDescription out;
  const QString text = QString::fromUtf8(description);
  QXmlStreamReader reader(text);
  QStringList elements; // the open elements, from <ui> down
  qsizetype rootStart = -1;
  qsizetype rootEnd = -1;
  std::optional<WindowReading> window;
  struct Cut {
    qsizetype start, end;
    QString name;
    std::vector<AwaitedOutlet> outlets;
  };
  std::vector<Cut> cuts;
  int order = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QString name = reader.name().toString();
      if (name == QLatin1String("property") && window && elements.last() == QLatin1String("widget")) {
        const QString property = reader.attributes().value(QLatin1String("name")).toString();
        if (property == QLatin1String("nibRole"))
          window->open.back().role = readPropertyString(reader);
        else if (property == QLatin1String("action"))
          window->open.back().action = readPropertyString(reader);
        else
          reader.skipCurrentElement();
        continue;
      }
      elements.append(name);
      if (name != QLatin1String("widget"))
        continue;
      WidgetRecord record;
      record.className = reader.attributes().value(QLatin1String("class")).toString();
      record.name = reader.attributes().value(QLatin1String("name")).toString();
      record.order = order++;
      if (elements.size() == 2) {
        // No attribute holds a '<': the last one before the end of the tag opens it.
        rootStart = text.lastIndexOf(u'<', reader.characterOffset() - 1);
      } else if (elements.size() == 3 && !window) {
        window.emplace();
        window->start = text.lastIndexOf(u'<', reader.characterOffset() - 1);
        window->open.push_back(std::move(record));
      } else if (window) {
        if (record.className == QLatin1String("QRadioButton"))
          for (WidgetRecord &r : window->open)
            ++r.radios;
        window->open.push_back(std::move(record));
      }
    } else if (token == QXmlStreamReader::EndElement) {
      const bool widget = elements.takeLast() == QLatin1String("widget");
      if (!widget)
        continue;
      if (elements.size() == 1) {
        rootEnd = reader.characterOffset();
      } else if (window && window->open.size() == 1) {
        const WidgetRecord top = window->open.back();
        if (top.role == QLatin1String("window") && window->canWait)
          cuts.push_back({window->start, reader.characterOffset(), top.name, window->outlets()});
        window.reset();
      } else if (window) {
        window->finish(window->open.back());
        window->open.pop_back();
      }
    }
  }
  const auto wholeWidget = [&](qsizetype start, qsizetype end) {
    const QStringView piece = QStringView(text).mid(start, end - start);
    return start >= 0 && end > start && piece.startsWith(u"<widget") && piece.endsWith(u'>');
  };
  if (reader.hasError() || !wholeWidget(rootStart, rootEnd) ||
      !std::all_of(cuts.begin(), cuts.end(), [&](const Cut &c) { return wholeWidget(c.start, c.end); })) {
    out.rest = description;
    return out;
  }
  // Each window is the top-level widget of a description that keeps everything around the root
  // widget: the class (the texts' translation context) and the custom widget classes.
  const QStringView before = QStringView(text).left(rootStart);
  const QStringView after = QStringView(text).mid(rootEnd);
  QString rest;
  qsizetype from = 0;
  for (Cut &c : cuts) {
    rest += QStringView(text).mid(from, c.start - from);
    from = c.end;
    QString own;
    own += before;
    own += QStringView(text).mid(c.start, c.end - c.start);
    own += after;
    out.windows.push_back({c.name, own.toUtf8(), std::move(c.outlets)});
  }
  rest += QStringView(text).mid(from);
  out.rest = rest.toUtf8();
  return out;
}

std::vector<std::pair<QString, std::shared_ptr<QObject>>> awaitingOutlets(CutWindow cut) {
  auto builder = std::make_shared<AwaitedWindow>(cut.name, std::move(cut.description));
  std::vector<std::pair<QString, std::shared_ptr<QObject>>> outlets;
  std::vector<std::pair<QString, QPointer<View>>> views;
  for (const AwaitedOutlet &o : cut.outlets) {
    std::shared_ptr<View> view;
    switch (o.role) {
    case AwaitedOutlet::Role::TextField:
      view = TextField::awaitingWidget(o.kind, builder);
      break;
    case AwaitedOutlet::Role::Choice:
      view = Choice::awaitingWidget(o.options, builder);
      break;
    case AwaitedOutlet::Role::CheckBox:
      view = CheckBox::awaitingWidget(builder);
      break;
    case AwaitedOutlet::Role::Label:
      view = Label::awaitingWidget(builder);
      break;
    case AwaitedOutlet::Role::View:
      view = std::make_shared<AwaitingView>(builder);
      break;
    }
    if (auto *control = qobject_cast<Control *>(view.get()))
      control->setAction(o.action);
    views.emplace_back(o.name, view.get());
    outlets.emplace_back(o.name, std::move(view));
  }
  std::shared_ptr<Window> window = Window::awaitingWidget(builder);
  builder->setOutlets(std::move(views), window.get());
  outlets.emplace_back(cut.name, std::move(window));
  return outlets;
}

} // namespace platform
