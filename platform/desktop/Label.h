#pragma once

#include "platform/desktop/View.h"

#include <memory>
#include <optional>

namespace platform {

// A line of text in a window that the program writes.
class Label : public View {
  Q_OBJECT

public:
  QString stringValue() const;
  void setStringValue(const QString &value);

  // For the platform: wraps a label the interface description made; its window owns it.
  static std::shared_ptr<Label> wrap(QWidget *label);
  // For the platform: a label of a window whose widgets `builder` makes on first use.
  static std::shared_ptr<Label> awaitingWidget(std::shared_ptr<WidgetBuilder> builder);
  void takeBuiltWidget(QWidget *label) override;

private:
  explicit Label(QWidget *label);
  explicit Label(std::shared_ptr<WidgetBuilder> builder);
  std::optional<QString> keptText_;
};

} // namespace platform
