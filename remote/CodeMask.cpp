#include "remote/CodeMask.h"

#include <QChar>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace remote {
namespace {

// One character of a view of the text: its value (a byte or a code point, as the decodings
// so far left it) and the bytes of the original text it stands for.
struct Symbol {
  char32_t value;
  qsizetype from, to;
};
using View = std::vector<Symbol>;

// What a run of symbols decodes to, and where the run ends.
struct Token {
  qsizetype end;
  std::u32string decoded;
};

// An echo cut by the end of a text may still be in the middle of one form of one character; the
// longest form found here is a named reference of 32 letters.
constexpr qsizetype kLongestForm = 40;

char32_t fold(char32_t c) { return QChar::toCaseFolded(c); }

int hexValue(char32_t c) {
  if (c >= '0' && c <= '9')
    return int(c - '0');
  if (c >= 'a' && c <= 'f')
    return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return int(c - 'A' + 10);
  return -1;
}

bool isAsciiAlnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Windows-1252's characters at 0x80..0x9f, which Latin-1 leaves to control codes; 0 where unused.
constexpr char16_t kWindows1252[32] = {0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                       0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
                                       0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                       0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

std::optional<char32_t> windows1252(char32_t byte) {
  if (byte < 0x80 || byte > 0x9f || kWindows1252[byte - 0x80] == 0)
    return std::nullopt;
  return char32_t(kWindows1252[byte - 0x80]);
}

struct Entity {
  const char *name;
  char32_t points[2];
};

constexpr Entity kEntities[] = {
#include "remote/HtmlEntities.inc"
};

const QHash<QByteArray, std::u32string> &entities() {
  static const QHash<QByteArray, std::u32string> table = [] {
    QHash<QByteArray, std::u32string> t;
    for (const Entity &e : kEntities)
      t.insert(QByteArray(e.name),
               e.points[1] ? std::u32string{e.points[0], e.points[1]} : std::u32string{e.points[0]});
    return t;
  }();
  return table;
}

// "%HH" at `at`: the byte.
std::optional<char32_t> percentByte(const View &v, qsizetype at) {
  if (at + 2 >= qsizetype(v.size()) || v[at].value != '%')
    return std::nullopt;
  const int high = hexValue(v[at + 1].value), low = hexValue(v[at + 2].value);
  if (high < 0 || low < 0)
    return std::nullopt;
  return char32_t(high * 16 + low);
}

// Every way the symbols at `at` spell one byte: a symbol that is a byte, or "%HH".
template <typename F> void forEachByte(const View &v, qsizetype at, F &&f) {
  if (at >= qsizetype(v.size()))
    return;
  if (v[at].value < 0x100)
    f(at + 1, v[at].value);
  if (const auto byte = percentByte(v, at))
    f(at + 3, *byte);
}

// UTF-8 sequences of two to four bytes, each byte raw or percent-encoded, from `at`.
void utf8Tokens(const View &v, qsizetype at, std::vector<Token> &out) {
  forEachByte(v, at, [&](qsizetype next, char32_t lead) {
    int length = 0;
    char32_t point = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      point = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      point = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      point = lead & 0x07;
    } else {
      return;
    }
    // Continuation bytes, each in either form.
    auto more = [&](auto &self, qsizetype from, int left, char32_t sofar) -> void {
      if (left == 0) {
        if (sofar >= 0x80)
          out.push_back({from, std::u32string(1, sofar)});
        return;
      }
      forEachByte(v, from, [&](qsizetype after, char32_t byte) {
        if ((byte & 0xc0) == 0x80)
          self(self, after, left - 1, (sofar << 6) | (byte & 0x3f));
      });
    };
    more(more, next, length - 1, point);
  });
}

// "&#DDD;", "&#xHH;" (the ';' may be missing) and "&name;" from `at`.
void htmlTokens(const View &v, qsizetype at, std::vector<Token> &out) {
  const auto size = qsizetype(v.size());
  if (at + 1 >= size || v[at].value != '&')
    return;
  if (v[at + 1].value == '#') {
    qsizetype p = at + 2;
    const bool hex = p < size && (v[p].value == 'x' || v[p].value == 'X');
    if (hex)
      ++p;
    const qsizetype digitsFrom = p;
    char32_t value = 0;
    while (p < size && p - digitsFrom < 12 &&
           (hex ? hexValue(v[p].value) >= 0 : (v[p].value >= '0' && v[p].value <= '9'))) {
      value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(hexValue(v[p].value)), 0x110000);
      ++p;
    }
    if (p == digitsFrom || value >= 0x110000)
      return;
    const qsizetype end = p < size && v[p].value == ';' ? p + 1 : p;
    out.push_back({end, std::u32string(1, value)});
    if (const auto other = windows1252(value)) // as browsers read &#128; and the like
      out.push_back({end, std::u32string(1, *other)});
    return;
  }
  QByteArray name;
  for (qsizetype p = at + 1; p < size && p - at <= 32 && isAsciiAlnum(v[p].value); ++p) {
    name += char(v[p].value);
    // Some names are read even without their ';'.
    if (const auto found = entities().constFind(name); found != entities().cend())
      out.push_back({p + 1, *found});
    if (p + 1 < size && v[p + 1].value == ';')
      if (const auto found = entities().constFind(name + ';'); found != entities().cend())
        out.push_back({p + 2, *found});
  }
}

// JSON's "\uXXXX" (a surrogate pair as one character), its short escapes, and JavaScript's
// "\xHH" and "\u{H...}", from `at`.
void escapeTokens(const View &v, qsizetype at, std::vector<Token> &out) {
  const auto size = qsizetype(v.size());
  if (at + 1 >= size || v[at].value != '\\')
    return;
  const char32_t kind = v[at + 1].value;
  auto hexRun = [&](qsizetype from, int count) -> std::optional<char32_t> {
    if (from + count > size)
      return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const int digit = hexValue(v[from + i].value);
      if (digit < 0)
        return std::nullopt;
      value = value * 16 + char32_t(digit);
    }
    return value;
  };
  switch (kind) {
  case 'u':
  case 'U':
    if (const auto unit = hexRun(at + 2, 4)) {
      out.push_back({at + 6, std::u32string(1, *unit)});
      if (*unit >= 0xd800 && *unit < 0xdc00 && at + 7 < size && v[at + 6].value == '\\' &&
          (v[at + 7].value == 'u' || v[at + 7].value == 'U'))
        if (const auto low = hexRun(at + 8, 4); low && *low >= 0xdc00 && *low < 0xe000)
          out.push_back({at + 12, std::u32string(1, 0x10000 + ((*unit - 0xd800) << 10) + (*low - 0xdc00))});
    } else if (at + 2 < size && v[at + 2].value == '{') {
      char32_t value = 0;
      qsizetype p = at + 3;
      while (p < size && p - at < 12 && hexValue(v[p].value) >= 0)
        value = std::min<char32_t>(value * 16 + char32_t(hexValue(v[p++].value)), 0x110000);
      if (p > at + 3 && p < size && v[p].value == '}' && value < 0x110000)
        out.push_back({p + 1, std::u32string(1, value)});
    }
    break;
  case 'x':
  case 'X':
    if (const auto byte = hexRun(at + 2, 2))
      out.push_back({at + 4, std::u32string(1, *byte)});
    break;
  case 'b':
    out.push_back({at + 2, U"\b"});
    break;
  case 'f':
    out.push_back({at + 2, U"\f"});
    break;
  case 'n':
    out.push_back({at + 2, U"\n"});
    break;
  case 'r':
    out.push_back({at + 2, U"\r"});
    break;
  case 't':
    out.push_back({at + 2, U"\t"});
    break;
  default: // "\/", "\"", "\\", "\'" and any other character escaped as itself
    out.push_back({at + 2, std::u32string(1, kind)});
    break;
  }
}

// Every form of one or two characters that starts at `at`.
std::vector<Token> tokensAt(const View &v, qsizetype at) {
  std::vector<Token> out;
  const char32_t c = v[at].value;
  out.push_back({at + 1, std::u32string(1, c)}); // raw; a byte here is its Latin-1 character
  if (const auto other = windows1252(c))
    out.push_back({at + 1, std::u32string(1, *other)});
  if (c == '+')
    out.push_back({at + 1, U" "});
  if (const auto byte = percentByte(v, at)) {
    out.push_back({at + 3, std::u32string(1, *byte)});
    if (const auto other = windows1252(*byte))
      out.push_back({at + 3, std::u32string(1, *other)});
  }
  utf8Tokens(v, at, out);
  htmlTokens(v, at, out);
  escapeTokens(v, at, out);
  return out;
}

// Finds the echoes of the code in one view. `cut`: the view's end is where the text was cut.
class Matcher {
public:
  Matcher(const View &v, const std::u32string &code, bool cut) : v_(v), code_(code), cut_(cut) {}

  // The end of the longest echo that starts at `at`, or -1.
  qsizetype echoFrom(qsizetype at) { return reach(0, at); }

private:
  qsizetype reach(size_t i, qsizetype at) {
    if (i == code_.size())
      return at;
    const auto size = qsizetype(v_.size());
    // An echo under way when the text was cut: the rest may have been in what was not read.
    if (cut_ && i > 0 && size - at <= kLongestForm)
      return size;
    if (at >= size)
      return -1;
    const quint64 key = (quint64(i) << 32) | quint64(at);
    if (const auto known = memo_.find(key); known != memo_.end())
      return known->second;
    qsizetype best = -1;
    for (const Token &t : tokensAt(v_, at)) {
      if (t.decoded.size() > code_.size() - i)
        continue;
      bool same = true;
      for (size_t k = 0; k < t.decoded.size() && same; ++k)
        same = fold(t.decoded[k]) == code_[i + k];
      if (same)
        best = std::max(best, reach(i + t.decoded.size(), t.end));
    }
    memo_.emplace(key, best);
    return best;
  }

  const View &v_;
  const std::u32string &code_;
  bool cut_;
  std::unordered_map<quint64, qsizetype> memo_;
};

// A symbol for the run v[from, to).
Symbol over(const View &v, qsizetype from, qsizetype to, char32_t value) { return {value, v[from].from, v[to - 1].to}; }

// The whole view decoded one way, where that changes anything.
using Decoder = std::optional<View> (*)(const View &);

std::optional<View> percentDecoded(const View &v) {
  View out;
  bool changed = false;
  for (qsizetype at = 0; at < qsizetype(v.size());) {
    if (const auto byte = percentByte(v, at)) {
      out.push_back(over(v, at, at + 3, *byte));
      at += 3;
      changed = true;
    } else {
      out.push_back(v[at++]);
    }
  }
  return changed ? std::optional(out) : std::nullopt;
}

// Applies the first token of a kind wherever one starts.
template <void (*tokens)(const View &, qsizetype, std::vector<Token> &)>
std::optional<View> tokenDecoded(const View &v) {
  View out;
  bool changed = false;
  std::vector<Token> found;
  for (qsizetype at = 0; at < qsizetype(v.size());) {
    found.clear();
    tokens(v, at, found);
    if (found.empty()) {
      out.push_back(v[at++]);
      continue;
    }
    // The longest reading, as a browser takes the longest name.
    const Token &t =
        *std::max_element(found.begin(), found.end(), [](const Token &a, const Token &b) { return a.end < b.end; });
    for (const char32_t c : t.decoded)
      out.push_back(over(v, at, t.end, c));
    at = t.end;
    changed = true;
  }
  return changed ? std::optional(out) : std::nullopt;
}

// UTF-8 read back out of bytes: undoes UTF-8 bytes taken as Latin-1 and encoded again.
std::optional<View> utf8Decoded(const View &v) {
  View out;
  bool changed = false;
  const auto size = qsizetype(v.size());
  for (qsizetype at = 0; at < size;) {
    const char32_t lead = v[at].value;
    const int length = lead >= 0xc2 && lead <= 0xdf   ? 2
                       : lead >= 0xe0 && lead <= 0xef ? 3
                       : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                      : 0;
    char32_t point = lead & (0x7f >> length);
    int taken = 1;
    while (length > 0 && taken < length && at + taken < size && (v[at + taken].value & ~char32_t(0x3f)) == 0x80)
      point = (point << 6) | (v[at + taken++].value & 0x3f);
    if (length == 0 || taken < length || point < 0x80) {
      out.push_back(v[at++]);
      continue;
    }
    out.push_back(over(v, at, at + length, point));
    at += length;
    changed = true;
  }
  return changed ? std::optional(out) : std::nullopt;
}

// Bytes read as UTF-16, in either byte order and from either of the first two bytes: a box might
// answer in UTF-16, where a code of letters outside Latin-1 holds no NUL byte.
template <bool bigEndian, int offset> std::optional<View> utf16Decoded(const View &v) {
  View out;
  for (qsizetype at = offset; at + 1 < qsizetype(v.size()); at += 2) {
    if (v[at].value > 0xff || v[at + 1].value > 0xff)
      return std::nullopt;
    const char32_t unit = bigEndian ? (v[at].value << 8 | v[at + 1].value) : (v[at + 1].value << 8 | v[at].value);
    if (!out.empty() && unit >= 0xdc00 && unit < 0xe000 && out.back().value >= 0xd800 && out.back().value < 0xdc00) {
      out.back() = {0x10000 + ((out.back().value - 0xd800) << 10) + (unit - 0xdc00), out.back().from, v[at + 1].to};
      continue;
    }
    out.push_back(over(v, at, at + 2, unit));
  }
  return out.empty() ? std::nullopt : std::optional(out);
}

// The decodings applied to every view, up to three over; the UTF-16 readings apply to the bytes
// as they came only.
constexpr Decoder kDecoders[] = {percentDecoded, tokenDecoded<htmlTokens>, tokenDecoded<escapeTokens>, utf8Decoded};
constexpr Decoder kByteDecoders[] = {utf16Decoded<false, 0>, utf16Decoded<false, 1>, utf16Decoded<true, 0>,
                                     utf16Decoded<true, 1>};
constexpr int kDecodingDepth = 3;

std::vector<View> views(const View &bytes) {
  std::vector<View> all{bytes};
  QSet<QByteArray> seen;
  auto add = [&](std::optional<View> view) {
    if (!view)
      return false;
    QByteArray key;
    key.reserve(qsizetype(view->size() * 3 * sizeof(qint64)));
    for (const Symbol &symbol : *view)
      for (const qint64 field : {qint64(symbol.value), qint64(symbol.from), qint64(symbol.to)})
        key.append(reinterpret_cast<const char *>(&field), sizeof field);
    if (seen.contains(key))
      return false;
    seen.insert(key);
    all.push_back(std::move(*view));
    return true;
  };
  for (const Decoder d : kByteDecoders)
    add(d(bytes));
  size_t levelFrom = 0;
  for (int depth = 0; depth < kDecodingDepth; ++depth) {
    const size_t levelTo = all.size();
    for (size_t i = levelFrom; i < levelTo; ++i)
      for (const Decoder d : kDecoders)
        add(d(all[i]));
    levelFrom = levelTo;
  }
  return all;
}

std::u32string foldedCode(const QString &code) {
  std::u32string out;
  for (const char32_t c : code.toUcs4())
    out.push_back(fold(c));
  return out;
}

void appendEscaped(QString &out, char c) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  if (byte == '\\') {
    out += QLatin1String("\\\\");
  } else if (byte >= 0x20 && byte < 0x7f) {
    out += QLatin1Char(c);
  } else {
    out += QLatin1String("\\x");
    out += QLatin1Char(hex[byte >> 4]);
    out += QLatin1Char(hex[byte & 0xf]);
  }
}

} // namespace

QString maskedForLog(QByteArrayView text, const QString &code, qsizetype keep) {
  const auto size = qsizetype(text.size());
  std::vector<bool> masked(size_t(size), false);
  const std::u32string folded = foldedCode(code);
  if (!folded.empty()) {
    View bytes;
    bytes.reserve(size_t(size));
    for (qsizetype i = 0; i < size; ++i)
      bytes.push_back({char32_t(uchar(text[i])), i, i + 1});
    for (const View &v : views(bytes)) {
      if (v.size() < folded.size() && !(keep >= 0 && keep < size))
        continue;
      Matcher matcher(v, folded, keep >= 0 && keep < size);
      for (qsizetype at = 0; at < qsizetype(v.size()); ++at) {
        const qsizetype end = matcher.echoFrom(at);
        if (end < 0)
          continue;
        const qsizetype to = end >= qsizetype(v.size()) ? size : v[end - 1].to;
        std::fill(masked.begin() + v[at].from, masked.begin() + to, true);
      }
    }
  }
  QByteArray kept;
  kept.reserve(size);
  for (qsizetype i = 0; i < size; ++i) {
    if (!masked[size_t(i)])
      kept += text[i];
    else if (i == 0 || !masked[size_t(i - 1)])
      kept += kCodeMask;
  }
  if (keep >= 0)
    kept.truncate(keep);
  QString out;
  out.reserve(kept.size());
  for (const char c : kept)
    appendEscaped(out, c);
  return out;
}

bool isShowableText(QByteArrayView body) {
  if (body.startsWith("\x1f\x8b") || body.contains('\0'))
    return false;
  const auto controls = std::count_if(body.begin(), body.end(), [](char c) {
    const auto byte = uchar(c);
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f;
  });
  return controls * 8 <= body.size();
}

} // namespace remote
