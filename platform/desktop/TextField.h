#pragma once

#include "platform/desktop/Control.h"

#include <memory>
#include <optional>

namespace platform {

class TextField;
class WidgetBuilder;

class TextFieldDelegate {
public:
  virtual ~TextFieldDelegate() = default;
  // After each edit by the user; the notice's object is the field.
  virtual void controlTextDidChange(const Notification &notification) = 0;
  // For editing keys (Return, Enter, arrows, Tab, Escape). True means handled: the field does
  // nothing more. The key is in the application's current event.
  virtual bool controlTextViewDoCommandBySelector(Control *control, QObject *textView, const Selector &command) = 0;
};

// A one-line text field: a search field, or a secure field that masks what it shows.
class TextField : public Control {
  Q_OBJECT

public:
  enum class Kind { Plain, Search, Secure };
  explicit TextField(Kind kind = Kind::Plain);

  Kind kind() const { return kind_; }
  QString stringValue() const;
  // Sets the text; raises no change notice.
  void setStringValue(const QString &value);
  TextFieldDelegate *delegate() const { return delegate_; }
  void setDelegate(TextFieldDelegate *delegate) { delegate_ = delegate; }
  // Marks the text as not acceptable, with a short reason for it; an empty reason clears the mark.
  void setProblem(const QString &reason);
  QString problem() const { return problem_; }
  bool becomeFirstResponder();
  bool hasKeyboardFocus() const;

  // For the platform: wraps a field the interface description made.
  static std::shared_ptr<TextField> wrap(QWidget *lineEdit, Kind kind);
  // For the platform: a field of a window whose widgets `builder` makes on first use.
  static std::shared_ptr<TextField> awaitingWidget(Kind kind, std::shared_ptr<WidgetBuilder> builder);
  void takeBuiltWidget(QWidget *lineEdit) override;
  void didTakeBuiltWidgets() override;

private:
  TextField(QWidget *lineEdit, Kind kind);
  TextField(Kind kind, std::shared_ptr<WidgetBuilder> builder);
  void showProblem();
  Kind kind_;
  TextFieldDelegate *delegate_ = nullptr;
  QString problem_;
  std::optional<QString> keptText_;
  bool keptFocus_ = false;
};

} // namespace platform
