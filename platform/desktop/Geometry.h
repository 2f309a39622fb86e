#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace platform {

using Point = QPointF;
using Size = QSizeF;
using Rect = QRectF;

} // namespace platform
