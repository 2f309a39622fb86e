#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace platform {
namespace {

// QJsonDocument accepts a good deal that is not JSON (numbers such as "2." or ".5", control
// characters and unknown escapes in strings), so the bytes go through the grammar first.
class Grammar {
public:
  explicit Grammar(const QByteArray &data)
      : p_(reinterpret_cast<const unsigned char *>(data.constData())), end_(p_ + data.size()) {}

  bool isDocument() {
    if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
      p_ += 3;
    skipSpace();
    if (!atAny("[{"))
      return false;
    // An explicit stack of open containers, so that deep nesting cannot exhaust the call stack.
    std::vector<unsigned char> open;
    enum class Want { Value, ValueOrClose, KeyOrClose, Key, CommaOrClose } want = Want::Value;
    for (;;) {
      skipSpace();
      if (p_ == end_)
        return false;
      const unsigned char c = *p_;
      const bool mayClose = want == Want::ValueOrClose || want == Want::KeyOrClose || want == Want::CommaOrClose;
      if (mayClose && c == (open.back() == '[' ? ']' : '}')) {
        ++p_;
        open.pop_back();
      } else if (want == Want::CommaOrClose) {
        if (c != ',')
          return false;
        ++p_;
        want = open.back() == '[' ? Want::Value : Want::Key;
        continue;
      } else if (want == Want::Key || want == Want::KeyOrClose) {
        if (c != '"' || !string())
          return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':')
          return false;
        ++p_;
        want = Want::Value;
        continue;
      } else if (c == '[' || c == '{') {
        ++p_;
        open.push_back(c);
        want = c == '[' ? Want::ValueOrClose : Want::KeyOrClose;
        continue;
      } else if (!scalar()) {
        return false;
      }
      // A value has just ended.
      if (open.empty()) {
        skipSpace();
        return p_ == end_;
      }
      want = Want::CommaOrClose;
    }
  }

private:
  bool atAny(const char *set) const {
    if (p_ == end_)
      return false;
    for (const char *s = set; *s; ++s)
      if (*p_ == static_cast<unsigned char>(*s))
        return true;
    return false;
  }
  static bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  bool isDigit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }
  void skipDigits() {
    while (isDigit())
      ++p_;
  }
  void skipSpace() {
    while (atAny(" \t\n\r"))
      ++p_;
  }

  bool scalar() {
    switch (*p_) {
    case '"':
      return string();
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default:
      return number();
    }
  }

  bool literal(const char *word) {
    for (const char *w = word; *w; ++w, ++p_)
      if (p_ == end_ || *p_ != static_cast<unsigned char>(*w))
        return false;
    return true;
  }

  bool number() {
    if (p_ != end_ && *p_ == '-')
      ++p_;
    if (!isDigit())
      return false;
    if (*p_ == '0')
      ++p_;
    else
      skipDigits();
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!isDigit())
        return false;
      skipDigits();
    }
    if (atAny("eE")) {
      ++p_;
      if (atAny("+-"))
        ++p_;
      if (!isDigit())
        return false;
      skipDigits();
    }
    return true;
  }

  bool string() {
    ++p_; // the opening quote
    while (p_ != end_) {
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20)
        return false;
      if (c == '\\') {
        if (!escape())
          return false;
      } else if (c >= 0x80) {
        if (!utf8Sequence())
          return false;
      } else {
        ++p_;
      }
    }
    return false;
  }

  bool escape() {
    ++p_;
    if (p_ == end_)
      return false;
    if (*p_ != 'u') {
      if (!atAny("\"\\/bfnrt"))
        return false;
      ++p_;
      return true;
    }
    ++p_;
    for (int i = 0; i < 4; ++i, ++p_)
      if (p_ == end_ || !isHexDigit(*p_))
        return false;
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes, by the table of well-formed sequences
  // in the Unicode standard: no overlong forms, no surrogates, nothing beyond U+10FFFF.
  bool utf8Sequence() {
    struct Form {
      unsigned char leadLow, leadHigh, secondLow, secondHigh;
      int length;
    };
    static constexpr Form forms[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (const Form &form : forms) {
      if (*p_ < form.leadLow || *p_ > form.leadHigh)
        continue;
      if (end_ - p_ < form.length || p_[1] < form.secondLow || p_[1] > form.secondHigh)
        return false;
      for (int i = 2; i < form.length; ++i)
        if (p_[i] < 0x80 || p_[i] > 0xBF)
          return false;
      p_ += form.length;
      return true;
    }
    return false;
  }

  const unsigned char *p_;
  const unsigned char *end_;
};

} // namespace

std::optional<QJsonValue> jsonObjectWithData(const QByteArray &data) {
  if (!Grammar(data).isDocument())
    return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError)
    return std::nullopt;
  if (document.isArray())
    return QJsonValue(document.array());
  if (document.isObject())
    return QJsonValue(document.object());
  return std::nullopt;
}

} // namespace platform
