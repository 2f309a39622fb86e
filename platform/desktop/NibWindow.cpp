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
#include <set>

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
  std::vector<WidgetRecord> open; // the window, then each widget down to the one being read
  bool canWait = true;
  std::set<QString> names;
  // The outlets in Nib::load's order: text fields, then the other controls and labels, then views.
  std::vector<std::pair<int, AwaitedOutlet>> fields, controls, views;

  // The outlets that a widget of the window stands for, as Nib::load picks them out of made ones.
  void finish(const WidgetRecord &w) {
    if (w.className == QLatin1String("RemoteButton") || w.className == QLatin1String("QMenu") ||
        w.role == QLatin1String("window")) {
      canWait = false;
      return;
    }
    // The made window's widgets are found by name: each must have one of its own.
    if (w.name.isEmpty() || !names.insert(w.name).second) {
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
    // The loader reads either as the same text.
    if (reader.name() == QLatin1String("string") || reader.name() == QLatin1String("cstring"))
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
        else if (property == QLatin1String("maxLength") || property == QLatin1String("inputMask")) {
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
  if (reader.hasError() || window.open.size() != 1 || window.open.front().role != QLatin1String("window") ||
      !window.canWait)
    return std::nullopt;
  return CutWindow{window.open.front().name, {}, window.outlets()};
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
    // The window's role is among its own properties, which come before its widgets.
    const qsizetype ownEnd = w.firstChild >= 0 ? w.firstChild : w.end;
    if (w.depth != 1 || !text.sliced(w.contentStart, ownEnd - w.contentStart).contains("window</string>"))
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
