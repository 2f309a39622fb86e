#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01 UTC.
constexpr qint64 plistEpochOffset = 978307200;

QString stringOf(plist_t node) {
  char *s = nullptr;
  plist_get_string_val(node, &s);
  QString out = QString::fromUtf8(s ? s : "");
  free(s);
  return out;
}

qint64 integerOf(plist_t node) {
  uint64_t v = 0;
  plist_get_uint_val(node, &v);
  return qint64(v);
}

// Calls `visit` with each key and value of a dictionary, in order, until it returns false.
template <typename Visit> bool forEachItem(plist_t dict, Visit visit) {
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(dict, &it);
  bool more = it != nullptr;
  while (more) {
    char *key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, it, &key, &value);
    if (!key)
      break;
    more = visit(QString::fromUtf8(key), value);
    free(key);
  }
  free(it);
  return more;
}

QVariant toVariant(plist_t node) {
  if (!node)
    return {};
  switch (plist_get_node_type(node)) {
  case PLIST_STRING:
    return stringOf(node);
  case PLIST_UINT:
    return integerOf(node);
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
    QByteArray out(d, qsizetype(len));
    free(d);
    return out;
  }
  case PLIST_DATE: {
    int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    return QDateTime::fromMSecsSinceEpoch((plistEpochOffset + sec) * 1000 + usec / 1000, QTimeZone::utc());
  }
  case PLIST_ARRAY: {
    QVariantList list;
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
      list.append(toVariant(plist_array_get_item(node, i)));
    return list;
  }
  case PLIST_DICT: {
    QVariantMap map;
    forEachItem(node, [&map](const QString &key, plist_t value) {
      map.insert(key, toVariant(value));
      return true;
    });
    return map;
  }
  default:
    return {};
  }
}

// Counts the values of a parsed tree, giving up as soon as a bound is passed.
bool treeWithinBounds(plist_t node, int depth, int &nodes) {
  if (depth > MutableDictionary::maxDepth || ++nodes > MutableDictionary::maxNodes)
    return false;
  switch (plist_get_node_type(node)) {
  case PLIST_ARRAY:
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
      if (!treeWithinBounds(plist_array_get_item(node, i), depth + 1, nodes))
        return false;
    return true;
  case PLIST_DICT:
    return forEachItem(node, [depth, &nodes](const QString &, plist_t value) {
      return ++nodes <= MutableDictionary::maxNodes && value && treeWithinBounds(value, depth + 1, nodes);
    });
  default:
    return true;
  }
}

// The shape of a binary property list, taken from its offset table and the references of its
// containers only; libplist reads the values. libplist copies an object once for every reference
// to it, so a file of a few hundred bytes can stand for billions of values: count them before it
// expands them.
class BinaryShape {
public:
  explicit BinaryShape(const QByteArray &data)
      : bytes_(reinterpret_cast<const unsigned char *>(data.constData())), size_(quint64(data.size())) {}

  bool withinBounds() {
    constexpr quint64 headerSize = 8, trailerSize = 32;
    if (size_ < headerSize + trailerSize)
      return false;
    const quint64 trailer = size_ - trailerSize;
    offsetSize_ = bytes_[trailer + 6];
    refSize_ = bytes_[trailer + 7];
    const quint64 count = number(trailer + 8, 8), top = number(trailer + 16, 8);
    tableAt_ = number(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count == 0 || top >= count ||
        tableAt_ < headerSize || tableAt_ > trailer || count > (trailer - tableAt_) / offsetSize_)
      return false;
    count_ = count;
    height_.assign(count, 0);
    nodes_.assign(count, 0);
    return walk(top);
  }

private:
  struct Frame {
    quint64 object;
    std::vector<quint64> children;
    size_t next = 0;
  };

  quint64 number(quint64 at, unsigned width) const {
    quint64 v = 0;
    for (unsigned i = 0; i < width; ++i)
      v = (v << 8) | bytes_[at + i];
    return v;
  }

  // The count of an object whose marker carries one (strings, containers), and where its content
  // starts.
  bool countOf(quint64 at, quint64 &n, quint64 &contentAt) const {
    n = bytes_[at] & 0xF;
    contentAt = at + 1;
    if (n == 0xF) {
      if (contentAt >= tableAt_ || bytes_[contentAt] >> 4 != 0x1)
        return false;
      const unsigned width = 1u << (bytes_[contentAt] & 0xF);
      if (width > 8 || contentAt + 1 + width > tableAt_)
        return false;
      n = number(contentAt + 1, width);
      contentAt += 1 + width;
    }
    return n <= tableAt_;
  }

  // libplist aborts on a string or key with a NUL inside (it asserts that its length is strlen()).
  bool stringWithoutNul(quint64 at, unsigned type) const {
    quint64 n = 0, contentAt = 0;
    if (!countOf(at, n, contentAt))
      return false;
    const quint64 unit = type == 0x6 ? 2 : 1;
    if (n > (tableAt_ - contentAt) / unit)
      return false;
    for (quint64 i = 0; i < n; ++i)
      if (unit == 1 ? bytes_[contentAt + i] == 0 : (bytes_[contentAt + 2 * i] | bytes_[contentAt + 2 * i + 1]) == 0)
        return false;
    return true;
  }

  // The objects that a container refers to (keys and values of a dictionary); none for a scalar.
  bool children(quint64 object, std::vector<quint64> &out) const {
    const quint64 at = number(tableAt_ + object * offsetSize_, offsetSize_);
    if (at < 8 || at >= tableAt_)
      return false;
    const unsigned type = bytes_[at] >> 4;
    if (type == 0x5 || type == 0x6)
      return stringWithoutNul(at, type);
    if (type != 0xA && type != 0xC && type != 0xD)
      return true;
    quint64 n = 0, refsAt = 0;
    if (!countOf(at, n, refsAt))
      return false;
    const quint64 refs = type == 0xD ? 2 * n : n;
    if (refs > (tableAt_ - refsAt) / refSize_)
      return false;
    out.reserve(refs);
    for (quint64 i = 0; i < refs; ++i) {
      const quint64 child = number(refsAt + i * refSize_, refSize_);
      if (child >= count_)
        return false;
      out.push_back(child);
    }
    return true;
  }

  // Depth first, each object once: its height and its number of values once expanded. A cycle or
  // a path deeper than the bound ends the walk.
  bool walk(quint64 top) {
    std::vector<Frame> stack;
    std::vector<bool> onPath(count_, false);
    auto enter = [&](quint64 object) {
      if (stack.size() >= size_t(MutableDictionary::maxDepth))
        return false;
      Frame frame{object, {}};
      if (!children(object, frame.children))
        return false;
      onPath[object] = true;
      stack.push_back(std::move(frame));
      return true;
    };
    if (!enter(top))
      return false;
    while (!stack.empty()) {
      Frame &frame = stack.back();
      if (frame.next == frame.children.size()) {
        int height = 0, nodes = 1;
        for (quint64 child : frame.children) {
          height = std::max(height, height_[child]);
          nodes = std::min(nodes + nodes_[child], MutableDictionary::maxNodes + 1);
        }
        height_[frame.object] = height + 1;
        nodes_[frame.object] = nodes;
        onPath[frame.object] = false;
        if (nodes > MutableDictionary::maxNodes ||
            stack.size() - 1 + size_t(height + 1) > size_t(MutableDictionary::maxDepth))
          return false;
        stack.pop_back();
        continue;
      }
      const quint64 child = frame.children[frame.next++];
      if (onPath[child])
        return false;
      if (height_[child] == 0 && !enter(child))
        return false;
    }
    return true;
  }

  const unsigned char *bytes_;
  quint64 size_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  quint64 count_ = 0, tableAt_ = 0;
  std::vector<int> height_;
  std::vector<int> nodes_;
};

// Whether a text can stand in an XML 1.0 file as it is: valid UTF-8 (no surrogates, no overlong
// forms) of characters XML allows. libplist writes whatever bytes it holds, and a strict reader
// then refuses the whole file.
bool isXmlText(const char *text) {
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  while (*s) {
    const unsigned char lead = *s;
    const int length = lead < 0x80                    ? 1
                       : lead >= 0xc2 && lead <= 0xdf ? 2
                       : lead >= 0xe0 && lead <= 0xef ? 3
                       : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                      : 0;
    if (length == 0)
      return false;
    char32_t c = lead & (length == 1 ? 0x7f : 0x7f >> length);
    for (int i = 1; i < length; ++i) {
      if ((s[i] & 0xc0) != 0x80)
        return false;
      c = (c << 6) | (s[i] & 0x3f);
    }
    const bool shortest = length == 1 || (length == 2 && c >= 0x80) || (length == 3 && c >= 0x800) ||
                          (length == 4 && c >= 0x10000 && c <= 0x10ffff);
    const bool allowed = c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
                         (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    if (!shortest || !allowed)
      return false;
    s += length;
  }
  return true;
}

// A key as it may be logged: printable ASCII as it is, every other byte as \xNN.
QString escapedKey(const char *key) {
  QString out;
  for (const auto *s = reinterpret_cast<const unsigned char *>(key); *s; ++s) {
    if (*s == '\\')
      out += QLatin1String("\\\\");
    else if (*s >= 0x20 && *s < 0x7f)
      out += QLatin1Char(char(*s));
    else
      out += QStringLiteral("\\x%1").arg(uint(*s), 2, 16, QLatin1Char('0'));
  }
  return out;
}

// Drops, throughout the tree, every entry whose key XML cannot hold, with one log line each.
void dropUnwritableKeys(plist_t node) {
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
      dropUnwritableKeys(plist_array_get_item(node, i));
    return;
  }
  if (plist_get_node_type(node) != PLIST_DICT)
    return;
  std::vector<QByteArray> unwritable;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(node, &it);
  for (;;) {
    char *key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(node, it, &key, &value);
    if (!key)
      break;
    if (!isXmlText(key))
      unwritable.emplace_back(key);
    else if (value)
      dropUnwritableKeys(value);
    free(key);
  }
  free(it);
  for (const QByteArray &key : unwritable) {
    log("Property list: the entry \"%@\" is dropped: XML cannot hold its name", escapedKey(key.constData()));
    plist_dict_remove_item(node, key.constData());
  }
}

// The string's bytes as data where XML cannot hold them as text: nothing is lost, and the file
// stays well-formed. Returns the node to keep in the string's place, or none to keep it.
plist_t writableValue(plist_t node) {
  if (plist_get_node_type(node) != PLIST_STRING)
    return nullptr;
  char *s = nullptr;
  plist_get_string_val(node, &s);
  plist_t data = nullptr;
  if (s && !isXmlText(s))
    data = plist_new_data(s, uint64_t(std::strlen(s)));
  free(s);
  return data;
}

// Makes every value of the tree one that XML can hold (see writableValue).
void makeValuesWritable(plist_t node) {
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
      plist_t item = plist_array_get_item(node, i);
      if (plist_t data = writableValue(item))
        plist_array_set_item(node, data, i);
      else
        makeValuesWritable(item);
    }
    return;
  }
  if (plist_get_node_type(node) != PLIST_DICT)
    return;
  std::vector<std::pair<QByteArray, plist_t>> replaced;
  forEachItem(node, [&](const QString &, plist_t value) {
    if (value && plist_get_node_type(value) == PLIST_STRING) {
      if (plist_t data = writableValue(value)) {
        char *key = nullptr;
        plist_dict_get_item_key(value, &key);
        replaced.emplace_back(QByteArray(key), data);
        free(key);
      }
    } else if (value) {
      makeValuesWritable(value);
    }
    return true;
  });
  for (const auto &[key, data] : replaced)
    plist_dict_set_item(node, key.constData(), data);
}

plist_t itemFor(void *dict, const QString &key) { return plist_dict_get_item(plist_t(dict), key.toUtf8().constData()); }

} // namespace

MutableDictionary::MutableDictionary() : node_(plist_new_dict()) {}
MutableDictionary::MutableDictionary(const MutableDictionary &other) : node_(plist_copy(plist_t(other.node_))) {}
MutableDictionary &MutableDictionary::operator=(const MutableDictionary &other) {
  if (this != &other) {
    plist_free(plist_t(node_));
    node_ = plist_copy(plist_t(other.node_));
  }
  return *this;
}
MutableDictionary::~MutableDictionary() { plist_free(plist_t(node_)); }

namespace {

// XML forbids the NUL character, raw or as a reference; libplist would put it into a string or a
// key and then abort on reading it back.
bool xmlHasNul(const QByteArray &data) {
  if (data.contains('\0'))
    return true;
  // A scan, not a regular expression: this runs on the options file at every start, and the
  // expression's compiler alone touched half a megabyte of code pages.
  for (qsizetype at = data.indexOf("&#"); at >= 0; at = data.indexOf("&#", at + 2)) {
    qsizetype i = at + 2;
    if (i < data.size() && (data[i] == 'x' || data[i] == 'X'))
      ++i;
    const qsizetype zeros = i;
    while (i < data.size() && data[i] == '0')
      ++i;
    if (i > zeros && i < data.size() && data[i] == ';')
      return true;
  }
  return false;
}

} // namespace

std::unique_ptr<MutableDictionary> MutableDictionary::fromData(const QByteArray &data) {
  if (data.isEmpty() || data.size() > maxDataSize)
    return nullptr;
  const auto length = uint32_t(data.size());
  if (plist_is_binary(data.constData(), length) ? !BinaryShape(data).withinBounds() : xmlHasNul(data))
    return nullptr;
  plist_t root = nullptr;
  plist_from_memory(data.constData(), length, &root);
  if (root && plist_is_binary(data.constData(), length)) {
    // A binary dictionary may repeat a key; libplist keeps both, a save would write both, and the
    // next start would read the stale one. Through the XML reader each key is kept once, the last
    // value winning, as for files in the XML form.
    char *xml = nullptr;
    uint32_t xmlLength = 0;
    plist_to_xml(root, &xml, &xmlLength);
    plist_free(root);
    root = nullptr;
    if (xml)
      plist_from_xml(xml, xmlLength, &root);
    plist_to_xml_free(xml);
  }
  if (!root)
    return nullptr;
  int nodes = 0;
  if (plist_get_node_type(root) != PLIST_DICT || !treeWithinBounds(root, 1, nodes)) {
    plist_free(root);
    return nullptr;
  }
  dropUnwritableKeys(root);
  auto dict = std::make_unique<MutableDictionary>();
  plist_free(plist_t(dict->node_));
  dict->node_ = root;
  return dict;
}

std::unique_ptr<MutableDictionary> MutableDictionary::dictionaryWithContentsOfFile(const QString &path) {
  const std::optional<QByteArray> data = FileManager::contentsAtPath(path, maxDataSize);
  return data ? fromData(*data) : nullptr;
}

bool MutableDictionary::contains(const QString &key) const { return itemFor(node_, key) != nullptr; }

QStringList MutableDictionary::keys() const {
  QStringList out;
  forEachItem(plist_t(node_), [&out](const QString &key, plist_t) {
    out.append(key);
    return true;
  });
  return out;
}

QVariant MutableDictionary::objectForKey(const QString &key) const { return toVariant(itemFor(node_, key)); }

std::optional<QString> MutableDictionary::stringForKey(const QString &key) const {
  plist_t item = itemFor(node_, key);
  if (!item || plist_get_node_type(item) != PLIST_STRING)
    return std::nullopt;
  return stringOf(item);
}

std::optional<qint64> MutableDictionary::integerForKey(const QString &key) const {
  plist_t item = itemFor(node_, key);
  if (!item || plist_get_node_type(item) != PLIST_UINT)
    return std::nullopt;
  return integerOf(item);
}

void MutableDictionary::setString(const QString &key, const QString &value) {
  plist_dict_set_item(plist_t(node_), key.toUtf8().constData(), plist_new_string(value.toUtf8().constData()));
}

void MutableDictionary::setInteger(const QString &key, qint64 value) {
  // Stored unsigned; the writer prints it back signed.
  plist_dict_set_item(plist_t(node_), key.toUtf8().constData(), plist_new_uint(uint64_t(value)));
}

void MutableDictionary::removeObjectForKey(const QString &key) {
  plist_dict_remove_item(plist_t(node_), key.toUtf8().constData());
}

QByteArray MutableDictionary::xmlData() const {
  // On a copy: the dictionary keeps its values as they were read or set.
  plist_t writable = plist_copy(plist_t(node_));
  dropUnwritableKeys(writable);
  makeValuesWritable(writable);
  char *xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(writable, &xml, &length);
  plist_free(writable);
  if (!xml)
    return {};
  QByteArray out(xml, qsizetype(length));
  plist_to_xml_free(xml);
  // A reader turns a line break's raw CR into LF; as a reference it stays a CR. libplist writes
  // no CR of its own, so every one here is inside a key or a string.
  out.replace("\r", "&#13;");
  return out;
}

bool MutableDictionary::writeToFile(const QString &path, bool atomically, QString *failure) const {
  const QByteArray data = xmlData();
  if (data.isEmpty()) {
    if (failure)
      *failure = QStringLiteral("the property list could not be put in XML form");
    return false;
  }
  if (atomically)
    return FileManager::writeDataAtomically(data, path, failure);
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace platform
