/*
 * Wraps a libplist dictionary, owned through node_, for use with Qt types. Lookups turn the key
 * into UTF-8 and copy the value out, while setters change the tree itself. Values nobody touches
 * stay libplist nodes until xmlData writes the tree out, so they need no Qt form to survive a load
 * and save.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

namespace platform {
namespace {

// Copies a node and everything below it; the tree keeps its nodes. A null node gives an invalid
// QVariant, which is how objectForKey reports a missing key.
QVariant toVariant(plist_t node) {
  if (!node)
    return {};
  switch (plist_get_node_type(node)) {
  case PLIST_STRING: {
    char *s = nullptr;
    plist_get_string_val(node, &s);
    QString out = QString::fromUtf8(s ? s : "");
    // libplist hands out its own allocation here, as it does for data, keys and the iterator
    // below, so each is freed after copying.
    free(s);
    return out;
  }
  case PLIST_UINT: {
    uint64_t v = 0;
    plist_get_uint_val(node, &v);
    // Undoes the cast in setInteger: -1 is stored as 18446744073709551615 and reads back as -1.
    return qint64(v);
  }
  case PLIST_REAL: {
    double v = 0;
    plist_get_real_val(node, &v);
    return v;
  }
  case PLIST_BOOLEAN: {
    uint8_t v = 0;
    plist_get_bool_val(node, &v);
    return bool(v);
  }
  case PLIST_DATA: {
    char *d = nullptr;
    uint64_t len = 0;
    plist_get_data_val(node, &d, &len);
    // The length is passed because the bytes may hold zeros.
    QByteArray out(d, qsizetype(len));
    free(d);
    return out;
  }
  case PLIST_ARRAY: {
    QVariantList list;
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
      list.append(toVariant(plist_array_get_item(node, i)));
    return list;
  }
  case PLIST_DICT: {
    QVariantMap map;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    for (;;) {
      char *key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, it, &key, &value);
      if (!key)
        break;
      // The map sorts by key, so the file's order is lost here and in keys(). If two keys decode
      // to the same text, the later value wins.
      map.insert(QString::fromUtf8(key), toVariant(value));
      free(key);
    }
    free(it);
    return map;
  }
  default:
    // Types without a case, such as dates, cannot be read this way but stay in the tree and are
    // still written.
    return {};
  }
}

} // namespace

MutableDictionary::MutableDictionary() : node_(plist_new_dict()) {}
MutableDictionary::MutableDictionary(const MutableDictionary &other) : node_(plist_copy(plist_t(other.node_))) {}
MutableDictionary &MutableDictionary::operator=(const MutableDictionary &other) {
  // Without this test, assigning a dictionary to itself would free the tree before copying it.
  if (this != &other) {
    plist_free(plist_t(node_));
    node_ = plist_copy(plist_t(other.node_));
  }
  return *this;
}
MutableDictionary::~MutableDictionary() { plist_free(plist_t(node_)); }

// Gives null for empty data, data libplist cannot read, or a root that is not a dictionary.
std::unique_ptr<MutableDictionary> MutableDictionary::fromData(const QByteArray &data) {
  if (data.isEmpty())
    return nullptr;
  plist_t root = nullptr;
  plist_from_memory(data.constData(), uint32_t(data.size()), &root);
  if (!root)
    return nullptr;
  if (plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    return nullptr;
  }
  auto dict = std::make_unique<MutableDictionary>();
  // The constructor has already made an empty dictionary, which would leak if root simply replaced
  // it. From here dict owns root.
  plist_free(plist_t(dict->node_));
  dict->node_ = root;
  return dict;
}

std::unique_ptr<MutableDictionary> MutableDictionary::dictionaryWithContentsOfFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return nullptr;
  return fromData(file.readAll());
}

bool MutableDictionary::contains(const QString &key) const {
  return plist_dict_get_item(plist_t(node_), key.toUtf8().constData()) != nullptr;
}

QStringList MutableDictionary::keys() const { return toVariant(plist_t(node_)).toMap().keys(); }

QVariant MutableDictionary::objectForKey(const QString &key) const {
  return toVariant(plist_dict_get_item(plist_t(node_), key.toUtf8().constData()));
}

std::optional<QString> MutableDictionary::stringForKey(const QString &key) const {
  plist_t item = plist_dict_get_item(plist_t(node_), key.toUtf8().constData());
  // A missing key and a value of another type both give nullopt, which keeps them apart from an
  // empty text.
  if (!item || plist_get_node_type(item) != PLIST_STRING)
    return std::nullopt;
  return toVariant(item).toString();
}

void MutableDictionary::setString(const QString &key, const QString &value) {
  // The tree takes over the new node and drops any earlier value under the key.
  plist_dict_set_item(plist_t(node_), key.toUtf8().constData(), plist_new_string(value.toUtf8().constData()));
}

void MutableDictionary::setInteger(const QString &key, qint64 value) {
  plist_dict_set_item(plist_t(node_), key.toUtf8().constData(), plist_new_uint(uint64_t(value)));
}

void MutableDictionary::removeObjectForKey(const QString &key) {
  plist_dict_remove_item(plist_t(node_), key.toUtf8().constData());
}

QByteArray MutableDictionary::xmlData() const {
  char *xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(plist_t(node_), &xml, &length);
  QByteArray out(xml, qsizetype(length));
  plist_to_xml_free(xml);
  return out;
}

bool MutableDictionary::writeToFile(const QString &path, bool atomically) const {
  const QByteArray data = xmlData();
  if (atomically) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
      return false;
    file.write(data);
    // The old file stays until commit replaces it. QSaveFile remembers a failed write and makes
    // commit return false, so write is not tested here.
    return file.commit();
  }
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace platform
