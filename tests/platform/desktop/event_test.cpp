/*
 * Checks the translation of a Qt key press into two things: the character that stands for it and
 * the command selector it triggers. Each row goes through both functions, and ordinary letters
 * must give their own text and no command.
 */
#include "platform/desktop/Event.h"

#include <Qt>

#include <gtest/gtest.h>

namespace {

struct KeyCase {
  int key;
  QString text;
  // Not always the text Qt delivers. Return and Enter both come with "\r", yet Enter must give 3,
  // so the key code has to be looked at first. The arrows come with no text and must still give a
  // character, 0xF700 to 0xF703 for up, down, left and right.
  char16_t character;
  const char *command; // empty: the key types text
};

class KeyMapping : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapping, GivesTheCharacterAndTheCommand) {
  const KeyCase &c = GetParam();
  const QString characters = platform::charactersForKey(c.key, c.text);
  // Stops here on an empty result, since at(0) below needs at least one character.
  ASSERT_FALSE(characters.isEmpty());
  EXPECT_EQ(characters.at(0).unicode(), c.character);
  EXPECT_EQ(platform::commandSelectorForKey(c.key), QString::fromLatin1(c.command));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMapping,
                         testing::Values(KeyCase{Qt::Key_Return, QStringLiteral("\r"), 13, "insertNewline:"},
                                         KeyCase{Qt::Key_Enter, QStringLiteral("\r"), 3, "insertNewline:"},
                                         KeyCase{Qt::Key_Up, QString(), 0xF700, "moveUp:"},
                                         KeyCase{Qt::Key_Down, QString(), 0xF701, "moveDown:"},
                                         KeyCase{Qt::Key_Left, QString(), 0xF702, "moveLeft:"},
                                         KeyCase{Qt::Key_Right, QString(), 0xF703, "moveRight:"},
                                         KeyCase{Qt::Key_Tab, QStringLiteral("\t"), 9, "insertTab:"},
                                         KeyCase{Qt::Key_Escape, QStringLiteral("\x1b"), 27, "cancelOperation:"},
                                         KeyCase{Qt::Key_A, QStringLiteral("a"), 'a', ""},
                                         KeyCase{Qt::Key_Eacute, QString::fromUtf8("é"), 0xe9, ""}));

} // namespace
