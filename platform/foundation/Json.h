#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <optional>

namespace platform {

// The platform's JSON reader. Reads one JSON document (RFC 8259, strictly: UTF-8 text, a leading
// byte-order mark allowed) whose root is an array or an object, into containers the caller may
// change. None when the bytes are not such a document; the reason is not reported.
std::optional<QJsonValue> jsonObjectWithData(const QByteArray &data);

} // namespace platform
