#pragma once

#include <memory>

class QIODevice;
class QWidget;

namespace platform {

// Makes the widgets of an interface description (a Qt Designer .ui file) with the platform's own
// classes; the top-level widget, or none when the description cannot be read.
std::unique_ptr<QWidget> loadDescriptionWidgets(QIODevice &description);

// Makes a widget of the description with the "window" role a window of its own, sized as the
// description has it.
void makeDescriptionWindow(QWidget *widget);

} // namespace platform
