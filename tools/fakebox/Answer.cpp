/*
 * Turns one line of answer text into an Answer by cutting words off the front until nothing is
 * left. Each word sets its own field, and many also choose the kind, so the last such word wins,
 * while delay and location leave the kind alone. "delay=300 status=404" therefore ends as a Reply
 * with status 404, sent after 300 ms. One bad word rejects the whole text.
 */
#include "tools/fakebox/Answer.h"

#include <QStringList>

namespace fakebox {
namespace {

bool readNumber(const QString &text, qint64 min, qint64 *out) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  if (!ok || value < min)
    return false;
  *out = value;
  return true;
}

} // namespace

std::optional<Answer> parseAnswer(const QString &answerText, QString *error) {
  Answer answer;
  QString rest = answerText.trimmed();
  while (!rest.isEmpty()) {
    // Checked before the text is cut at a space, since the body may hold spaces and words that
    // look like options.
    if (rest.startsWith(QLatin1String("body="))) {
      answer.body = rest.mid(5).toUtf8();
      // Only an undecided kind changes here: a status given earlier is kept, and "none body=x"
      // still never answers.
      if (answer.kind == Answer::Kind::Auto)
        answer.kind = Answer::Kind::Reply;
      break;
    }
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    const QString word = space < 0 ? rest : rest.left(space);
    rest = space < 0 ? QString() : rest.mid(space + 1).trimmed();
    const qsizetype eq = word.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? word : word.left(eq);
    const QString value = eq < 0 ? QString() : word.mid(eq + 1);
    qint64 number = 0;
    bool ok = true;
    if (name == QLatin1String("auto")) {
      answer.kind = Answer::Kind::Auto;
    } else if (name == QLatin1String("ok")) {
      answer.kind = Answer::Kind::Reply;
    } else if (name == QLatin1String("none")) {
      answer.kind = Answer::Kind::None;
    } else if (name == QLatin1String("reset")) {
      answer.kind = Answer::Kind::Reset;
    } else if (name == QLatin1String("close")) {
      answer.kind = Answer::Kind::Close;
    } else if (name == QLatin1String("chunked")) {
      answer.chunked = true;
      if (answer.kind == Answer::Kind::Auto)
        answer.kind = Answer::Kind::Reply;
    } else if (name == QLatin1String("status") && (ok = readNumber(value, 100, &number) && number <= 999)) {
      // A number above 999 fails the condition although it was read, and so ends in the last
      // branch as an error.
      answer.status = int(number);
      answer.kind = Answer::Kind::Reply;
    } else if (name == QLatin1String("delay") && (ok = readNumber(value, 0, &number))) {
      answer.delayMs = int(number);
    } else if (name == QLatin1String("trickle") && (ok = readNumber(value, 1, &number))) {
      answer.trickleMs = int(number);
      answer.kind = Answer::Kind::Trickle;
    } else if (name == QLatin1String("huge") && (ok = readNumber(value, 0, &number))) {
      answer.hugeBytes = number;
      answer.kind = Answer::Kind::Huge;
    } else if (name == QLatin1String("location") && !value.isEmpty()) {
      answer.location = value.toUtf8();
    } else if (name == QLatin1String("hex") && value.size() % 2 == 0) {
      answer.body = QByteArray::fromHex(value.toLatin1());
      // fromHex() skips characters that are not hex digits, so converting back reveals them: "4g"
      // does not come back as "4g" and is refused.
      ok = answer.body.toHex() == value.toLower().toLatin1();
      answer.kind = Answer::Kind::Reply;
    } else {
      ok = false;
    }
    if (!ok) {
      if (error)
        *error = QStringLiteral("cannot read \"%1\" in the answer \"%2\"").arg(word, answerText);
      return std::nullopt;
    }
  }
  return answer;
}

} // namespace fakebox
