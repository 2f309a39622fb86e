// For the crash test of the options file: saves the options over and over, as typing into the code
// field does, until it is killed. Prints the number of each save once it is complete.
//
//   options_saver PATH PREFIX     the codes saved are PREFIX-0, PREFIX-1, ...

#include "platform/foundation/PropertyList.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: options_saver PATH PREFIX\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  const QString prefix = QString::fromLocal8Bit(argv[2]);
  std::unique_ptr<platform::MutableDictionary> options =
      platform::MutableDictionary::dictionaryWithContentsOfFile(path);
  if (!options)
    options = std::make_unique<platform::MutableDictionary>();
  for (long i = 0;; ++i) {
    options->setString(QStringLiteral("freeboxcode"), prefix + QLatin1Char('-') + QString::number(i));
    if (!options->writeToFile(path, true))
      return 1;
    const QByteArray done = QByteArray::number(qlonglong(i)) + '\n';
    if (write(STDOUT_FILENO, done.constData(), size_t(done.size())) != done.size())
      return 1;
  }
}
