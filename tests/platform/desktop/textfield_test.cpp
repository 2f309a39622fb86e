/*
 * Drives real key presses through the QLineEdit behind a text field and checks what its delegate
 * hears. Recorder keeps the text after each change notice, every command selector and the
 * characters of the application's current event, and its handle flag decides whether the field may
 * still act on the key. The remaining tests look at the Qt widget itself, for the masking of the
 * secure kind and the drawing of the search icon.
 */
#include "platform/desktop/Application.h"
#include "platform/desktop/TextField.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Recorder final : platform::TextFieldDelegate {
  QStringList changes;
  QStringList commands;
  QString characters;
  bool handle = true;
  void controlTextDidChange(const platform::Notification &n) override {
    // The value is read from the sender while the notice is being delivered, so each entry is a
    // snapshot of the text after that one edit.
    changes << static_cast<platform::TextField *>(n.object)->stringValue();
  }
  bool controlTextViewDoCommandBySelector(platform::Control *, QObject *, const platform::Selector &command) override {
    commands << command;
    const platform::Event *event = platform::Application::shared()->currentEvent();
    // The current event exists only while a key is being handled. A command sent without one
    // leaves a question mark, which makes the comparison of characters fail.
    characters += event ? event->characters() : QStringLiteral("?");
    return handle;
  }
};

// The cast is unchecked, so this holds only as long as the field's Qt widget is a QLineEdit.
QLineEdit *edit(platform::TextField &field) { return static_cast<QLineEdit *>(field.qtWidget()); }

TEST(TextField, SettingTheValueRaisesNoNoticeButEachUserEditDoes) {
  platform::TextField field(platform::TextField::Kind::Search);
  Recorder recorder;
  field.setDelegate(&recorder);
  field.setStringValue(QStringLiteral("set by code"));
  EXPECT_TRUE(recorder.changes.isEmpty());
  // Empties the field so that the typed text starts from nothing: f, then fr, then f again after
  // Backspace.
  field.setStringValue(QString());
  QTest::keyClicks(edit(field), QStringLiteral("fr"));
  QTest::keyClick(edit(field), Qt::Key_Backspace);
  EXPECT_EQ(recorder.changes, QStringList({QStringLiteral("f"), QStringLiteral("fr"), QStringLiteral("f")}));
  EXPECT_TRUE(recorder.commands.isEmpty()) << "typing and deleting are no commands";
}

TEST(TextField, EditingKeysReachTheDelegateWithTheirCharacters) {
  for (const auto kind : {platform::TextField::Kind::Search, platform::TextField::Kind::Secure}) {
    platform::TextField field(kind);
    Recorder recorder;
    field.setDelegate(&recorder);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Up, Qt::Key_Down, Qt::Key_Escape, Qt::Key_Tab})
      QTest::keyClick(edit(field), key);
    EXPECT_EQ(recorder.commands, QStringList({QStringLiteral("insertNewline:"), QStringLiteral("insertNewline:"),
                                              QStringLiteral("moveUp:"), QStringLiteral("moveDown:"),
                                              QStringLiteral("cancelOperation:"), QStringLiteral("insertTab:")}));
    // One character per key in the order pressed: carriage return for Return, 0x03 for Enter,
    // U+F700 and U+F701 for Up and Down, 0x1b for Escape and a tab. Return and Enter share a
    // selector, so only the character tells them apart.
    EXPECT_EQ(recorder.characters, QString::fromUtf16(u"\r\x03\uF700\uF701\x1b\t"));
    EXPECT_EQ(platform::Application::shared()->currentEvent(), nullptr) << "no event outside key handling";
  }
}

TEST(TextField, AHandledCommandIsNotCarriedOutByTheField) {
  platform::TextField field(platform::TextField::Kind::Search);
  Recorder recorder;
  field.setDelegate(&recorder);
  field.setStringValue(QStringLiteral("abc"));
  // Puts the cursor at the end of the three letters, where Left has room to move it to 2.
  edit(field)->setCursorPosition(3);
  QTest::keyClick(edit(field), Qt::Key_Left);
  EXPECT_EQ(edit(field)->cursorPosition(), 3) << "handled: the cursor stays";
  recorder.handle = false;
  QTest::keyClick(edit(field), Qt::Key_Left);
  EXPECT_EQ(edit(field)->cursorPosition(), 2) << "not handled: the field moves the cursor";
}

TEST(TextField, TheSecureFieldMasksButKeepsPlainText) {
  platform::TextField field(platform::TextField::Kind::Secure);
  field.setStringValue(QStringLiteral("12345678"));
  EXPECT_EQ(edit(field)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field.stringValue(), QStringLiteral("12345678"));
  EXPECT_NE(edit(field)->displayText(), QStringLiteral("12345678"));
}

TEST(TextField, TheSearchMagnifierIsDrawnAtEachPixelRatio) {
  platform::TextField field(platform::TextField::Kind::Search);
  const QList<QAction *> actions = edit(field)->actions();
  ASSERT_FALSE(actions.isEmpty());
  const QIcon magnifier = actions.first()->icon();
  for (const double ratio : {1.0, 1.5, 2.0}) {
    const QPixmap pixmap = magnifier.pixmap(QSize(16, 16), ratio);
    // At ratio 1.5 the pixmap must be 24 by 24 device pixels.
    EXPECT_EQ(pixmap.size(), QSize(qRound(16 * ratio), qRound(16 * ratio))) << ratio << ": drawn, not blown up";
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
    // The lens's ring crosses the middle of its left edge, in device pixels.
    const QImage image = pixmap.toImage();
    // The point scales with the ratio: at 1.5 the ring is probed at (3, 9) and the hollow middle
    // at (9, 9).
    EXPECT_GT(qAlpha(image.pixel(qRound(2 * ratio), qRound(6 * ratio))), 100) << ratio;
    EXPECT_EQ(qAlpha(image.pixel(qRound(6 * ratio), qRound(6 * ratio))), 0) << ratio << ": the lens is hollow";
  }
}

} // namespace
