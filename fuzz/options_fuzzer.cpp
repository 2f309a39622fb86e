// The options-file reader: any bytes give a dictionary or none (the defaults), within bounds, and
// whatever was read is written back in a form that reads back the same.

#include "fuzz/FuzzCheck.h"
#include "platform/foundation/PropertyList.h"

#include <cstring>
#include <memory>

using platform::MutableDictionary;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  const std::unique_ptr<MutableDictionary> read = MutableDictionary::fromData(fuzzBytes(data, size));
  if (!read)
    return 0;

  // What the controller does with a loaded file: read the code, store a new one, save.
  const QStringList keys = read->keys();
  // A key of a binary file made by hand (not UTF-8, odd UTF-16, high bytes in an ASCII string) may
  // read as a text under which libplist does not find it; it is still written back as it was read.
  const bool binary = size >= 6 && std::memcmp(data, "bplist", 6) == 0;
  for (const QString &key : keys) {
    FUZZ_CHECK(read->contains(key) || key.contains(QChar::ReplacementCharacter) || binary);
    (void)read->objectForKey(key);
    (void)read->stringForKey(key);
    (void)read->integerForKey(key);
  }
  MutableDictionary saved(*read);
  const QString code = QString::fromUtf8("a&b=c#d <e>\"'\té€");
  saved.setString(QStringLiteral("freeboxcode"), code);
  const QByteArray xml = saved.xmlData();
  FUZZ_CHECK(!xml.isEmpty());
  // Well-formed for any strict reader: valid UTF-8 of characters XML 1.0 allows.
  const QString text = QString::fromUtf8(xml);
  FUZZ_CHECK(text.toUtf8() == xml);
  for (const char32_t c : text.toUcs4())
    FUZZ_CHECK(c == 0x9 || c == 0xa || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || c >= 0x10000);

  // The saved file must load at the next start, with every key in its place and the new code, or
  // the user's code and the keys we keep for others are lost. A dictionary that grew past the
  // reader's size bound on the way (shared values written out each time) is the one exception.
  if (xml.size() > MutableDictionary::maxDataSize)
    return 0;
  const std::unique_ptr<MutableDictionary> reloaded = MutableDictionary::fromData(xml);
  FUZZ_CHECK(reloaded);
  FUZZ_CHECK(reloaded->stringForKey(QStringLiteral("freeboxcode")) == code);
  // Keys that are not UTF-8 come back as the reader makes of the bytes written; the others whole.
  const auto validKeys = [](QStringList list) {
    list.removeIf([](const QString &key) { return key.contains(QChar::ReplacementCharacter); });
    return list;
  };
  QStringList savedKeys = validKeys(keys);
  if (!savedKeys.contains(QStringLiteral("freeboxcode")))
    savedKeys.append(QStringLiteral("freeboxcode"));
  FUZZ_CHECK(validKeys(reloaded->keys()) == savedKeys);
  // Every value keeps its type; texts, integers, booleans and bytes keep their value too (the
  // writer's dates and reals are libplist's: a date out of its range, or a NaN, may come back
  // as another value).
  for (const QString &key : savedKeys) {
    const QVariant before = saved.objectForKey(key);
    const QVariant after = reloaded->objectForKey(key);
    // A text that XML cannot hold comes back as its bytes.
    if (before.typeId() == QMetaType::QString && after.typeId() == QMetaType::QByteArray) {
      FUZZ_CHECK(QString::fromUtf8(after.toByteArray()) == before.toString());
      continue;
    }
    // A value of no type the dictionary shows (a binary UID) is written in its XML form.
    FUZZ_CHECK(before.typeId() == after.typeId() || !before.isValid());
    const int type = before.typeId();
    if (type == QMetaType::QString || type == QMetaType::LongLong || type == QMetaType::Bool ||
        type == QMetaType::QByteArray)
      FUZZ_CHECK(before == after);
  }
  return 0;
}
