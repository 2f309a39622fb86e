#pragma once

#include "platform/desktop/View.h"

#include <memory>

namespace platform {

// A line of text in a window that the program writes.
class Label : public View {
  Q_OBJECT

public:
  QString stringValue() const;
  void setStringValue(const QString &value);

  // For the platform: wraps a label the interface description made; its window owns it.
  static std::shared_ptr<Label> wrap(QWidget *label);

private:
  explicit Label(QWidget *label);
};

} // namespace platform
