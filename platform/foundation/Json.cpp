#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

#include <simdjson.h>

#include <cmath>
#include <cstring>

namespace platform {
namespace {

namespace od = simdjson::ondemand;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// simdjson's on-demand parser checks the UTF-8 and the structure of the whole text before the
// walk; the walk then visits every value, which checks each one's grammar, so nothing goes
// unread. Where simdjson and QJsonDocument (the reader before it) differ on text that is JSON
// (integers beyond 64 bits, escapes of lone surrogates, numbers that round to zero, byte-order
// marks inside texts), the walk reads as QJsonDocument did.
class Reader {
public:
  explicit Reader(const QByteArray &data) {
    std::string_view bytes(data.constData(), size_t(data.size()));
    if (bytes.starts_with(kBom)) {
      bytes.remove_prefix(kBom.size());
      skipped_ = qsizetype(kBom.size());
    }
    text_ = simdjson::padded_string(bytes);
    // simdjson keeps its own count of open containers; ours decides, so give it room.
    if (parser_.allocate(text_.size(), jsonMaxDepth + 2) != simdjson::SUCCESS ||
        parser_.iterate(text_).get(document_) != simdjson::SUCCESS || document_.type().get(rootType_))
      refusal_ = JsonRefusal::NotJson;
  }

  // Null when the text so far is readable.
  std::optional<JsonRefusal> refusal() const { return refusal_; }
  od::document &document() { return document_; }
  od::json_type rootType() const { return rootType_; }
  // Where a place in the text read lies in the bytes given.
  qsizetype offsetOf(const char *p) const { return skipped_ + (p - text_.data()); }

  bool fail(JsonRefusal why = JsonRefusal::NotJson) {
    if (!refusal_)
      refusal_ = why;
    return false;
  }

  // The end of the document once its root has been read: nothing but white space may follow.
  bool atEnd() {
    const char *rest = nullptr;
    return document_.current_location().get(rest) == simdjson::OUT_OF_BOUNDS || fail();
  }

  // Reads one value at `depth` (the root's containers are at 1); makes a Qt value of it when
  // `out` is given.
  bool value(od::value v, int depth, QJsonValue *out) {
    od::json_type type;
    if (v.type().get(type))
      return fail();
    switch (type) {
    case od::json_type::array: {
      od::array array;
      if (v.get_array().get(array))
        return fail();
      QJsonArray made;
      if (!readArray(array, depth, out ? &made : nullptr))
        return false;
      if (out)
        *out = made;
      return true;
    }
    case od::json_type::object: {
      od::object object;
      if (v.get_object().get(object))
        return fail();
      QJsonObject made;
      if (!readObject(object, depth, out ? &made : nullptr))
        return false;
      if (out)
        *out = made;
      return true;
    }
    case od::json_type::string: {
      QString text;
      if (!stringValue(v, out ? &text : nullptr))
        return false;
      if (out)
        *out = text;
      return true;
    }
    case od::json_type::number:
      return number(v, out);
    case od::json_type::boolean: {
      bool b;
      if (v.get_bool().get(b))
        return fail();
      if (out)
        *out = b;
      return true;
    }
    case od::json_type::null: {
      bool isNull;
      if (v.is_null().get(isNull) || !isNull)
        return fail();
      if (out)
        *out = QJsonValue(QJsonValue::Null);
      return true;
    }
    }
    return fail();
  }

  // A string value, read from its text; then passed over, since a value the walk leaves unread
  // simdjson skips without checking what follows it.
  bool stringValue(od::value &v, QString *out) {
    od::raw_json_string passed;
    if (!string(trimmed(v.raw_json_token()), out) || v.get_raw_json_string().get(passed))
      return fail();
    return true;
  }

  // A member's value at the depth of an element's members, a text kept as a QString.
  bool pick(od::value v, JsonPicked &out) {
    od::json_type type;
    if (v.type().get(type))
      return fail();
    if (type == od::json_type::string) {
      QString text;
      if (!stringValue(v, &text))
        return false;
      out = std::move(text);
      return true;
    }
    QJsonValue made;
    if (!value(v, 3, &made))
      return false;
    out = std::move(made);
    return true;
  }

  bool readArray(od::array array, int depth, QJsonArray *out) {
    if (depth > jsonMaxDepth)
      return fail(JsonRefusal::TooDeep);
    for (simdjson::simdjson_result<od::value> item : array) {
      od::value element;
      QJsonValue made;
      if (std::move(item).get(element) || !value(element, depth + 1, out ? &made : nullptr))
        return fail();
      if (out)
        out->append(made);
    }
    return true;
  }

  // Calls `seen(key, value)` for each member, after the key's text is checked.
  template <class Seen> bool members(od::object object, int depth, Seen &&seen) {
    if (depth > jsonMaxDepth)
      return fail(JsonRefusal::TooDeep);
    for (simdjson::simdjson_result<od::field> item : object) {
      od::field field;
      if (std::move(item).get(field))
        return fail();
      const std::string_view key = keyText(field);
      if (!string(key, nullptr) || !seen(key, field.value()))
        return fail();
    }
    return true;
  }

  bool readObject(od::object object, int depth, QJsonObject *out) {
    return members(object, depth, [&](std::string_view key, od::value v) {
      if (!out)
        return value(v, depth + 1, nullptr);
      QString name;
      QJsonValue made;
      if (!string(key, &name, Text::Key) || !value(v, depth + 1, &made))
        return false;
      out->insert(name, made); // replaces: the last of a repeated key stays, as in QJsonDocument
      return true;
    });
  }

  // Whether a key's text, quotes included, reads as `name`.
  bool keyIs(std::string_view key, QLatin1StringView name) {
    if (key.find('\\') == std::string_view::npos)
      return key.substr(1, key.size() - 2) == std::string_view(name.data(), size_t(name.size()));
    QString text;
    return string(key, &text, Text::Key) && text == name;
  }

  // QJsonDocument gives a value's text without escapes through QString::fromUtf8, which drops
  // a leading byte-order mark; a key, or any text with escapes, keeps it (so a key written with
  // one is not found by the name without it).
  enum class Text { Value, Key };

  // A string token, quotes included: its escapes are checked, and it is read into `out`.
  static bool string(std::string_view token, QString *out, Text kind = Text::Value) {
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
      return false;
    const std::string_view inner = token.substr(1, token.size() - 2);
    if (inner.find('\\') == std::string_view::npos && (kind == Text::Value || !inner.starts_with(kBom))) {
      if (out)
        *out = QString::fromUtf8(inner.data(), qsizetype(inner.size()));
      return true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text;
    text.reserve(qsizetype(inner.size()));
    size_t from = 0;
    for (size_t i = 0; i < inner.size();) {
      if (inner[i] != '\\') {
        ++i;
        continue;
      }
      text.append(utf8(QByteArrayView(inner.data() + from, qsizetype(i - from))));
      if (++i == inner.size())
        return false;
      static constexpr char kEscaped[] = "\"\\/bfnrt";
      static constexpr char16_t kMeant[] = u"\"\\/\b\f\n\r\t";
      if (const char *e = std::strchr(kEscaped, inner[i]); e && *e) {
        text.append(QChar(kMeant[e - kEscaped]));
        ++i;
      } else if (inner[i] == 'u') {
        char16_t unit = 0;
        for (int k = 1; k <= 4; ++k) {
          const char c = i + k < inner.size() ? inner[i + k] : '\0';
          const int digit = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
          if (digit < 0)
            return false;
          unit = char16_t(unit * 16 + digit);
        }
        // One unit per escape, a lone surrogate too: QJsonDocument keeps it so.
        text.append(QChar(unit));
        i += 5;
      } else {
        return false;
      }
      from = i;
    }
    text.append(utf8(QByteArrayView(inner.data() + from, qsizetype(inner.size() - from))));
    if (out)
      *out = std::move(text);
    return true;
  }

private:
  static std::string_view trimmed(std::string_view token) {
    while (!token.empty() && isSpace(token.back()))
      token.remove_suffix(1);
    return token;
  }

  // The key's text with its quotes, found from its start: the text is known to close it.
  static std::string_view keyText(od::field &field) {
    const char *start = field.key().raw() - 1;
    const char *p = start + 1;
    while (*p != '"')
      p += *p == '\\' ? 2 : 1;
    return {start, size_t(p + 1 - start)};
  }

  static bool isIntegerToken(std::string_view t) {
    if (!t.empty() && t.front() == '-')
      t.remove_prefix(1);
    if (t.empty() || (t.front() == '0' && t.size() > 1))
      return false;
    return t.find_first_not_of("0123456789") == std::string_view::npos;
  }

  // Numbers as QJsonDocument reads them: an integer that fits as a 64-bit integer, any other
  // number as a double; a number too large for a double, or one that rounds to zero, is refused.
  bool number(od::value &v, QJsonValue *out) {
    const std::string_view token = trimmed(v.raw_json_token());
    od::number n;
    double d = 0;
    if (v.get_number().get(n) == simdjson::SUCCESS) {
      switch (n.get_number_type()) {
      case od::number_type::signed_integer:
        if (out)
          *out = qint64(n.get_int64());
        return true;
      case od::number_type::unsigned_integer:
        d = double(n.get_uint64());
        break;
      case od::number_type::floating_point_number:
        d = n.get_double();
        const std::string_view digits = token.substr(0, token.find_first_of("eE"));
        if (d == 0 && digits.find_first_of("123456789") != std::string_view::npos)
          return fail();
        break;
      }
    } else if (isIntegerToken(token) && v.get_double().get(d) == simdjson::SUCCESS) {
      // Beyond 64 bits: simdjson reads no integer, QJsonDocument read a double; one that reads
      // back to a 64-bit integer (-2^63 - 1 reads as -2^63) it kept as that integer.
      if (d >= -0x1p63 && d < 0x1p63) {
        if (out)
          *out = qint64(d);
        return true;
      }
    } else {
      return fail();
    }
    if (out)
      *out = d;
    return true;
  }

  simdjson::padded_string text_;
  od::parser parser_;
  od::document document_;
  od::json_type rootType_ = od::json_type::null;
  std::optional<JsonRefusal> refusal_;
  qsizetype skipped_ = 0; // a byte-order mark
};

// Reads the root container, whatever it is; into `out` when given.
bool readRoot(Reader &reader, QJsonValue *out) {
  od::document &doc = reader.document();
  if (reader.rootType() == od::json_type::array) {
    od::array array;
    QJsonArray made;
    if (doc.get_array().get(array) || !reader.readArray(array, 1, out ? &made : nullptr))
      return reader.fail();
    if (out)
      *out = made;
  } else if (reader.rootType() == od::json_type::object) {
    od::object object;
    QJsonObject made;
    if (doc.get_object().get(object) || !reader.readObject(object, 1, out ? &made : nullptr))
      return reader.fail();
    if (out)
      *out = made;
  } else {
    return reader.fail(JsonRefusal::RootNotContainer);
  }
  return reader.atEnd();
}

} // namespace

const char *describe(JsonRefusal refusal) {
  switch (refusal) {
  case JsonRefusal::NotJson:
    return "not a JSON document";
  case JsonRefusal::TooDeep:
    return "nested more than 1024 levels deep";
  case JsonRefusal::RootNotContainer:
    return "its root is not an array or an object";
  case JsonRefusal::RootNotArray:
    return "its root is not an array";
  }
  return "not a JSON document";
}

std::optional<QJsonValue> jsonObjectWithData(const QByteArray &data) {
  Reader reader(data);
  QJsonValue root;
  if (reader.refusal() || !readRoot(reader, &root))
    return std::nullopt;
  return root;
}

std::variant<std::vector<JsonArrayElement>, JsonRefusal> readJsonArray(const QByteArray &data,
                                                                       std::array<QLatin1StringView, 2> keys) {
  Reader reader(data);
  if (reader.refusal())
    return *reader.refusal();
  if (reader.rootType() != od::json_type::array) {
    // A root object is read all the same: text that is no JSON says so first.
    if (!readRoot(reader, nullptr))
      return *reader.refusal();
    return JsonRefusal::RootNotArray;
  }
  od::document &doc = reader.document();
  std::vector<JsonArrayElement> elements;
  od::array array;
  size_t count = 0;
  // Counting first (a skim of the structure, which starts the array over) spares the elements a
  // move each time the list grows.
  if (doc.get_array().get(array) || array.count_elements().get(count))
    return JsonRefusal::NotJson;
  elements.reserve(count);
  for (simdjson::simdjson_result<od::value> item : array) {
    od::value v;
    od::json_type type;
    if (std::move(item).get(v) || v.type().get(type))
      return JsonRefusal::NotJson;
    JsonArrayElement &element = elements.emplace_back();
    if (type != od::json_type::object) {
      if (!reader.value(v, 2, nullptr))
        return *reader.refusal();
      continue;
    }
    element.isObject = true;
    const char *start = nullptr;
    od::object object;
    if (v.current_location().get(start) || v.get_object().get(object))
      return JsonRefusal::NotJson;
    const bool read = reader.members(object, 2, [&](std::string_view key, od::value member) {
      for (size_t k = 0; k < keys.size(); ++k)
        if (reader.keyIs(key, keys[k]))
          return reader.pick(member, element.values[k]);
      return reader.value(member, 3, nullptr);
    });
    const char *end = nullptr;
    if (!read || doc.current_location().get(end))
      return reader.refusal().value_or(JsonRefusal::NotJson);
    while (end > start && isSpace(end[-1]))
      --end;
    element.textFrom = reader.offsetOf(start);
    element.textSize = end - start;
  }
  if (reader.refusal() || !reader.atEnd())
    return reader.refusal().value_or(JsonRefusal::NotJson);
  return elements;
}

} // namespace platform
