/*
 * Translates Qt key codes through two lookups that share no state: one gives the characters a key
 * stands for, the other the name of its editing command. A key outside the tables falls through to
 * its typed text or to an empty command.
 */
#include "platform/desktop/Event.h"

#include <Qt>

namespace platform {

QString charactersForKey(int qtKey, const QString &text) {
  switch (qtKey) {
  case Qt::Key_Return:
    return QString(QChar(CarriageReturnCharacter));
  case Qt::Key_Enter:
    return QString(QChar(EnterCharacter));
  case Qt::Key_Tab:
    return QString(QChar(TabCharacter));
  // Qt reports Shift+Tab as a key of its own, so no modifier has to be checked here.
  case Qt::Key_Backtab:
    return QString(QChar(BackTabCharacter));
  case Qt::Key_Escape:
    return QString(QChar(EscapeCharacter));
  // Backspace yields 0x7f, not BackspaceCharacter (0x08); the forward Delete key yields 0xF728
  // below, so the two stay distinct.
  case Qt::Key_Backspace:
    return QString(QChar(DeleteCharacter));
  case Qt::Key_Up:
    return QString(QChar(UpArrowFunctionKey));
  case Qt::Key_Down:
    return QString(QChar(DownArrowFunctionKey));
  case Qt::Key_Left:
    return QString(QChar(LeftArrowFunctionKey));
  case Qt::Key_Right:
    return QString(QChar(RightArrowFunctionKey));
  case Qt::Key_Delete:
    return QString(QChar(DeleteFunctionKey));
  case Qt::Key_Home:
    return QString(QChar(HomeFunctionKey));
  case Qt::Key_End:
    return QString(QChar(EndFunctionKey));
  case Qt::Key_PageUp:
    return QString(QChar(PageUpFunctionKey));
  case Qt::Key_PageDown:
    return QString(QChar(PageDownFunctionKey));
  default:
    return text;
  }
}

// Return and Enter share one command although charactersForKey tells them apart (0x0d and 0x03).
// Backspace and Delete have characters but no command here, so they give an empty string as a
// letter does.
QString commandSelectorForKey(int qtKey) {
  switch (qtKey) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return QStringLiteral("insertNewline:");
  case Qt::Key_Tab:
    return QStringLiteral("insertTab:");
  case Qt::Key_Backtab:
    return QStringLiteral("insertBacktab:");
  case Qt::Key_Escape:
    return QStringLiteral("cancelOperation:");
  case Qt::Key_Up:
    return QStringLiteral("moveUp:");
  case Qt::Key_Down:
    return QStringLiteral("moveDown:");
  case Qt::Key_Left:
    return QStringLiteral("moveLeft:");
  case Qt::Key_Right:
    return QStringLiteral("moveRight:");
  case Qt::Key_PageUp:
    return QStringLiteral("pageUp:");
  case Qt::Key_PageDown:
    return QStringLiteral("pageDown:");
  case Qt::Key_Home:
    return QStringLiteral("moveToBeginningOfLine:");
  case Qt::Key_End:
    return QStringLiteral("moveToEndOfLine:");
  default:
    return QString();
  }
}

} // namespace platform
