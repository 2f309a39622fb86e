#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

// A mutable property-list dictionary. Values of every property-list type are kept as read, so a
// dictionary read from a file and written back keeps the keys it does not know.
class MutableDictionary {
public:
  // What is read must stay within these bounds, or it counts as unreadable: a corrupted or hostile
  // file must neither exhaust memory nor crash the writer on the next save.
  static constexpr qsizetype maxDataSize = 1 << 20;
  static constexpr int maxDepth = 512;    // nested levels, the root being level 1
  static constexpr int maxNodes = 100000; // values in the whole tree, shared ones counted each time

  MutableDictionary();
  MutableDictionary(const MutableDictionary &other);
  MutableDictionary &operator=(const MutableDictionary &other);
  ~MutableDictionary();

  // None when the bytes are not a property list (XML or binary) whose root is a dictionary within
  // the bounds above.
  static std::unique_ptr<MutableDictionary> fromData(const QByteArray &data);
  // None when the path is not a readable regular file holding such a property list.
  static std::unique_ptr<MutableDictionary> dictionaryWithContentsOfFile(const QString &path);

  bool contains(const QString &key) const;
  // In the dictionary's order.
  QStringList keys() const;
  // The value under a key as a Qt value (text, integer, real, boolean, bytes, date, list, map),
  // or an invalid variant. Integers come as qint64: the reader keeps no sign, so an unsigned value
  // of 2^63 or more reads negative here (it is still written back as it was read).
  QVariant objectForKey(const QString &key) const;
  // The text under a key; none when absent or not text.
  std::optional<QString> stringForKey(const QString &key) const;
  // The integer under a key; none when absent or not an integer.
  std::optional<qint64> integerForKey(const QString &key) const;
  // An existing key keeps its place; a new one goes last.
  void setString(const QString &key, const QString &value);
  void setInteger(const QString &key, qint64 value);
  void removeObjectForKey(const QString &key);

  // The XML property-list form.
  QByteArray xmlData() const;
  // Writes the XML form. Atomically: through a private temporary file in the same folder that
  // replaces the target in one step (see FileManager::writeDataAtomically), which tells in
  // `failure` why it failed.
  bool writeToFile(const QString &path, bool atomically, QString *failure = nullptr) const;

private:
  void *node_; // plist_t
};

} // namespace platform
