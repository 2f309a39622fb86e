#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>

#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace platform {

// Why bytes are not a JSON document the caller can use.
enum class JsonRefusal {
  NotJson,          // not RFC 8259 JSON in UTF-8, or a number or text no reader here takes
  TooDeep,          // more than jsonMaxDepth arrays and objects inside one another
  RootNotContainer, // the root is a single value, not an array or an object
  RootNotArray,     // asked for an array, the root is an object
};
// The nesting the reader takes, as QJsonDocument takes it.
constexpr int jsonMaxDepth = 1024;

// Plain English for the log, e.g. "not a JSON document".
const char *describe(JsonRefusal refusal);

// The platform's JSON reader. Reads one JSON document (RFC 8259, strictly: UTF-8 text, a leading
// byte-order mark allowed) whose root is an array or an object, into containers the caller may
// change. None when the bytes are not such a document; the reason is not reported.
std::optional<QJsonValue> jsonObjectWithData(const QByteArray &data);

// A value picked out of an object: a text as a QString (a QJsonValue of a text costs a container
// of its own), any other value as a QJsonValue, undefined when the key is absent.
using JsonPicked = std::variant<QJsonValue, QString>;

// One element of an array read by readJsonArray.
struct JsonArrayElement {
  bool isObject = false;
  // For an object, the values of the keys asked for (the last of a repeated key, as the reader
  // above keeps it).
  std::array<JsonPicked, 2> values{QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Undefined)};
  // Where the element's text lies in the bytes read; QJsonDocument reads that text as the reader
  // above would.
  qsizetype textFrom = 0;
  qsizetype textSize = 0;
};

// Reads a document whose root is an array, checking all of it, without making Qt containers of
// it: each element's kind, its JSON text, and for an object the values of two keys.
std::variant<std::vector<JsonArrayElement>, JsonRefusal> readJsonArray(const QByteArray &data,
                                                                       std::array<QLatin1StringView, 2> keys);

} // namespace platform
