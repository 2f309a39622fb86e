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
  MutableDictionary();
  MutableDictionary(const MutableDictionary &other);
  MutableDictionary &operator=(const MutableDictionary &other);
  ~MutableDictionary();

  // None when the bytes are not a property list (XML or binary) whose root is a dictionary.
  static std::unique_ptr<MutableDictionary> fromData(const QByteArray &data);
  // None when the file cannot be read or is not such a property list.
  static std::unique_ptr<MutableDictionary> dictionaryWithContentsOfFile(const QString &path);

  bool contains(const QString &key) const;
  QStringList keys() const;
  // The value under a key as a Qt value (text, integer, real, boolean, bytes, date, list, map),
  // or an invalid variant.
  QVariant objectForKey(const QString &key) const;
  // The text under a key; none when absent or not text.
  std::optional<QString> stringForKey(const QString &key) const;
  void setString(const QString &key, const QString &value);
  void setInteger(const QString &key, qint64 value);
  void removeObjectForKey(const QString &key);

  // The XML property-list form.
  QByteArray xmlData() const;
  // Writes the XML form; atomically: to a private temporary file that then replaces the target.
  bool writeToFile(const QString &path, bool atomically) const;

private:
  void *node_; // plist_t
};

} // namespace platform
