#pragma once

#include <QString>

namespace platform {

// Characters that keys without text produce, as the controller reads them.
enum FunctionKey : char16_t {
  EnterCharacter = 0x03,
  BackspaceCharacter = 0x08,
  TabCharacter = 0x09,
  NewlineCharacter = 0x0a,
  CarriageReturnCharacter = 0x0d,
  BackTabCharacter = 0x19,
  EscapeCharacter = 0x1b,
  DeleteCharacter = 0x7f,
  UpArrowFunctionKey = 0xF700,
  DownArrowFunctionKey = 0xF701,
  LeftArrowFunctionKey = 0xF702,
  RightArrowFunctionKey = 0xF703,
  DeleteFunctionKey = 0xF728,
  HomeFunctionKey = 0xF729,
  EndFunctionKey = 0xF72B,
  PageUpFunctionKey = 0xF72C,
  PageDownFunctionKey = 0xF72D,
};

// The characters a key produced: its text, or the function-key character for keys without text.
// `qtKey` is a Qt::Key value; `text` what the key typed.
QString charactersForKey(int qtKey, const QString &text);

// The editing command a key stands for ("insertNewline:", "moveUp:"), or empty when the key
// inserts text instead.
QString commandSelectorForKey(int qtKey);

class Event {
public:
  Event() = default;
  explicit Event(QString characters) : characters_(std::move(characters)) {}
  const QString &characters() const { return characters_; }

private:
  QString characters_;
};

} // namespace platform
