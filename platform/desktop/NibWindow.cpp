#include "platform/desktop/NibWindow.h"

#include "platform/desktop/Application.h"
#include "platform/desktop/Button.h"
#include "platform/desktop/CheckBox.h"
#include "platform/desktop/Choice.h"
#include "platform/desktop/Label.h"
#include "platform/desktop/NibLoader.h"
#include "platform/desktop/WidgetBuilder.h"
#include "platform/desktop/Window.h"
#include "platform/foundation/Log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>
#include <set>

namespace platform {
namespace {

// A widget element of a window being read.
struct WidgetRecord {
  QString className;
  QString name;
  QString role;
  QString action;
  QString cellClass;
  int tag = 0;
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
  std::vector<WidgetRecord> open; // the window, then each widget down to the one being read
  bool canWait = true;
  std::set<QString> names;
  // The outlets in Nib::load's order: keys, text fields, then the other controls and labels, then
  // views.
  std::vector<std::pair<int, AwaitedOutlet>> buttons, fields, controls, views;

  // The outlets that a widget of the window stands for, as Nib::load picks them out of made ones.
  void finish(const WidgetRecord &w) {
    if (w.className == QLatin1String("QMenu") || w.role == QLatin1String("window")) {
      canWait = false;
      return;
    }
    // The made window's widgets are found by name: each must have one of its own.
    if (w.name.isEmpty() || !names.insert(w.name).second) {
      canWait = false;
      return;
    }
    using Role = AwaitedOutlet::Role;
    if (w.className == QLatin1String("RemoteButton"))
      buttons.push_back({w.order, {Role::Button, w.name, w.action, {}, 0, w.tag, w.cellClass}});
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
    for (auto *list : {&buttons, &fields, &controls, &views}) {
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
    // The loader reads either as the same text.
    if (reader.name() == QLatin1String("string") || reader.name() == QLatin1String("cstring"))
      value = reader.readElementText();
    else
      reader.skipCurrentElement();
  }
  return value;
}

// A key's tag, as the loader would read it into the widget's property (a number, or a string of
// one); false for any other kind of value, which the made widget's property would read otherwise.
bool readPropertyNumber(QXmlStreamReader &reader, int &value) {
  bool plain = true;
  while (reader.readNextStartElement()) {
    const QStringView kind = reader.name();
    if (kind == QLatin1String("number") || kind == QLatin1String("string") || kind == QLatin1String("cstring")) {
      value = reader.readElementText().toInt();
    } else {
      plain = false;
      reader.skipCurrentElement();
    }
  }
  return plain;
}

// Makes the widgets of a cut window or view the first time one of its outlets needs them.
class AwaitedWidgets final : public WidgetBuilder {
public:
  AwaitedWidgets(CutWindow::Kind kind, QString name, QByteArray description)
      : kind_(kind), name_(std::move(name)), description_(std::move(description)) {}
  // `top`: the window's or the view's own outlet.
  void setOutlets(std::vector<std::pair<QString, QPointer<View>>> views, QObject *top) {
    views_ = std::move(views);
    top_ = top;
  }
  void build() override;

private:
  CutWindow::Kind kind_;
  QString name_;
  QByteArray description_;
  std::vector<std::pair<QString, QPointer<View>>> views_;
  QPointer<QObject> top_;
  bool built_ = false;
};

void AwaitedWidgets::build() {
  if (built_)
    return;
  built_ = true;
  QBuffer buffer(&description_);
  buffer.open(QIODevice::ReadOnly);
  std::unique_ptr<QWidget> widget = loadDescriptionWidgets(buffer);
  buffer.close();
  description_.clear();
  const bool isWindow = kind_ == CutWindow::Kind::Window;
  if (!widget) {
    log(isWindow ? "Cannot make the window %@ of the interface description"
                 : "Cannot make the view %@ of the interface description",
        name_);
    return;
  }
  // Sized before what was set on its controls reaches them, as when it was made with the rest.
  if (isWindow)
    makeDescriptionWindow(widget.get());
  if (!top_)
    return;
  QWidget *top = widget.release();
  if (auto *window = qobject_cast<Window *>(top_.data()))
    window->takeBuiltWidget(top);
  for (const auto &[name, view] : views_)
    if (QWidget *w = top->findChild<QWidget *>(name); w && view)
      view->takeBuiltWidget(w);
  // A view last: its menu puts it in its row as it takes it, its controls ready.
  if (auto *view = qobject_cast<View *>(top_.data()))
    view->takeBuiltWidget(top);
  for (const auto &[name, view] : views_)
    if (view)
      view->didTakeBuiltWidgets();
}

class AwaitingView final : public View {
public:
  AwaitingView(std::shared_ptr<WidgetBuilder> builder, bool standsAlone) : View(std::move(builder), standsAlone) {}
};

// The view's widgets made once the event loop has run a while, unless something needed them first.
void buildAfterStart(const std::shared_ptr<WidgetBuilder> &builder) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app)
    return;
  const std::weak_ptr<WidgetBuilder> weak = builder;
  // The delay counts from the loop's start, not from the load.
  QTimer::singleShot(0, app, [app, weak] {
    QTimer::singleShot(kViewBuildDelayMs, app, [weak] {
      if (const std::shared_ptr<WidgetBuilder> b = weak.lock())
        b->build();
    });
  });
}

// A widget element of the description, found in its text.
struct WidgetElement {
  qsizetype start = 0;        // its '<'
  qsizetype contentStart = 0; // after its start tag
  qsizetype end = -1;         // after its end tag
  int depth = 0;              // among widgets: 0 for the root widget
  qsizetype firstChild = -1;  // where its first widget starts, if it holds any
};

bool startsTag(QByteArrayView text, qsizetype at, QByteArrayView name) {
  if (!text.sliced(at).startsWith(name) || at + name.size() >= text.size())
    return false;
  const char next = text[at + name.size()];
  return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r';
}

// Where the tag starting at `at` ends (its '>'), skipping quoted attribute values; -1 if never.
qsizetype tagEndOf(QByteArrayView text, qsizetype at) {
  char quote = 0;
  for (qsizetype i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return -1;
}

// The widget elements in the order they start, found as text: reading the whole description as
// XML costs more than making the window. None when the tags do not pair up, or the text holds
// what such a search cannot read exactly (comments, CDATA, a document type, processing
// instructions beyond the declaration) or what a cut would break (connections between widgets).
std::vector<WidgetElement> widgetElements(QByteArrayView text) {
  const qsizetype declaration = text.startsWith("<?xml") ? text.indexOf("?>") : -1;
  if (text.contains("<!") || text.indexOf("<?", declaration < 0 ? 0 : declaration) >= 0 ||
      text.contains("<connection>"))
    return {};
  std::vector<WidgetElement> all;
  std::vector<size_t> open;
  for (qsizetype at = text.indexOf('<'); at >= 0; at = text.indexOf('<', at + 1)) {
    const bool closing = startsTag(text, at, "</widget");
    if (!closing && !startsTag(text, at, "<widget"))
      continue;
    const qsizetype tagEnd = tagEndOf(text, at);
    if (tagEnd < 0)
      return {};
    if (closing) {
      if (open.empty())
        return {};
      all[open.back()].end = tagEnd + 1;
      open.pop_back();
      continue;
    }
    if (!open.empty() && all[open.back()].firstChild < 0)
      all[open.back()].firstChild = at;
    WidgetElement element;
    element.start = at;
    element.contentStart = tagEnd + 1;
    element.depth = int(open.size());
    all.push_back(element);
    if (text[tagEnd - 1] == '/')
      all.back().end = tagEnd + 1;
    else
      open.push_back(all.size() - 1);
  }
  return open.empty() ? all : std::vector<WidgetElement>();
}

// The window that a top-level widget element is, with its outlets; none when it is no window or
// holds what cannot wait for its widgets.
std::optional<CutWindow> readWindow(QByteArrayView element) {
  QXmlStreamReader reader(element.toByteArray());
  WindowReading window;
  int order = 0;
  int depth = 0; // of elements, the window's own being 1
  std::vector<int> widgetDepths;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (reader.name() == QLatin1String("property") && !widgetDepths.empty() && widgetDepths.back() == depth) {
        const QStringView property = reader.attributes().value(QLatin1String("name"));
        if (property == QLatin1String("nibRole"))
          window.open.back().role = readPropertyString(reader);
        else if (property == QLatin1String("action"))
          window.open.back().action = readPropertyString(reader);
        else if (property == QLatin1String("cellClass"))
          window.open.back().cellClass = readPropertyString(reader);
        else if (property == QLatin1String("tag")) {
          if (!readPropertyNumber(reader, window.open.back().tag))
            window.canWait = false;
        } else if (property == QLatin1String("maxLength") || property == QLatin1String("inputMask")) {
          // A field that cuts its text otherwise than a kept text is cut: made at load.
          window.canWait = false;
          reader.skipCurrentElement();
        } else
          reader.skipCurrentElement();
        continue;
      }
      ++depth;
      if (reader.name() != QLatin1String("widget"))
        continue;
      if (depth == 1 && !window.open.empty())
        return std::nullopt;
      WidgetRecord record;
      record.className = reader.attributes().value(QLatin1String("class")).toString();
      record.name = reader.attributes().value(QLatin1String("name")).toString();
      record.order = order++;
      if (record.className == QLatin1String("QRadioButton"))
        for (WidgetRecord &r : window.open)
          ++r.radios;
      window.open.push_back(std::move(record));
      widgetDepths.push_back(depth);
    } else if (token == QXmlStreamReader::EndElement) {
      if (!widgetDepths.empty() && widgetDepths.back() == depth) {
        widgetDepths.pop_back();
        if (window.open.size() > 1) {
          window.finish(window.open.back());
          window.open.pop_back();
        }
      }
      --depth;
    }
  }
  if (reader.hasError() || window.open.size() != 1 || !window.canWait)
    return std::nullopt;
  const WidgetRecord &top = window.open.front();
  CutWindow::Kind kind;
  if (top.role == QLatin1String("window"))
    kind = CutWindow::Kind::Window;
  else if (top.role == QLatin1String("view"))
    kind = CutWindow::Kind::View;
  else
    return std::nullopt;
  return CutWindow{kind, top.name, {}, window.outlets()};
}

} // namespace

CutDescription cutOutWindows(const QByteArray &description) {
  CutDescription out;
  out.rest = description;
  const QByteArrayView text(description);
  const std::vector<WidgetElement> widgets = widgetElements(text);
  if (widgets.empty() || std::count_if(widgets.begin(), widgets.end(), [](const auto &w) { return w.depth == 0; }) != 1)
    return out;
  // Each window is the top-level widget of a description that keeps everything around the root
  // widget: the class (the texts' translation context) and the custom widget classes.
  const QByteArrayView before = text.first(widgets.front().start);
  const QByteArrayView after = text.sliced(widgets.front().end);
  QByteArray rest;
  qsizetype from = 0;
  for (const WidgetElement &w : widgets) {
    // The role is among its own properties, which come before its widgets.
    const qsizetype ownEnd = w.firstChild >= 0 ? w.firstChild : w.end;
    const QByteArrayView own = text.sliced(w.contentStart, ownEnd - w.contentStart);
    if (w.depth != 1 || (!own.contains("window</string>") && !own.contains("view</string>")))
      continue;
    const QByteArrayView element = text.sliced(w.start, w.end - w.start);
    std::optional<CutWindow> window = readWindow(element);
    if (!window)
      continue;
    window->description.append(before).append(element).append(after);
    out.windows.push_back(std::move(*window));
    rest.append(text.sliced(from, w.start - from));
    from = w.end;
  }
  if (out.windows.empty())
    return out;
  rest.append(text.sliced(from));
  out.rest = std::move(rest);
  return out;
}

std::vector<std::pair<QString, std::shared_ptr<QObject>>> awaitingOutlets(CutWindow cut) {
  auto builder = std::make_shared<AwaitedWidgets>(cut.kind, cut.name, std::move(cut.description));
  std::vector<std::pair<QString, std::shared_ptr<QObject>>> outlets;
  std::vector<std::pair<QString, QPointer<View>>> views;
  Application *app = Application::shared();
  for (const AwaitedOutlet &o : cut.outlets) {
    std::shared_ptr<View> view;
    switch (o.role) {
    case AwaitedOutlet::Role::Button: {
      // As Nib::load sets up a made key.
      auto button = Button::awaitingWidget(builder);
      button->setTag(o.tag);
      if (app && !o.cellClass.isEmpty())
        button->setCell(app->makeCell(o.cellClass));
      view = std::move(button);
      break;
    }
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
      view = std::make_shared<AwaitingView>(builder, false);
      break;
    }
    if (auto *control = qobject_cast<Control *>(view.get()))
      control->setAction(o.action);
    views.emplace_back(o.name, view.get());
    outlets.emplace_back(o.name, std::move(view));
  }
  std::shared_ptr<QObject> top;
  if (cut.kind == CutWindow::Kind::Window)
    top = Window::awaitingWidget(builder);
  else
    top = std::make_shared<AwaitingView>(builder, true);
  builder->setOutlets(std::move(views), top.get());
  outlets.emplace_back(cut.name, std::move(top));
  if (cut.kind == CutWindow::Kind::View)
    buildAfterStart(builder);
  return outlets;
}

} // namespace platform
