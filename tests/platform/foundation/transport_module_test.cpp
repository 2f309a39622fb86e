#include "platform/foundation/TransportModule.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

const QString BuiltModule = QStringLiteral(LUMITACK_BUILD_DIR "/lib/lumitack-remote/lumitack-network.so");

struct Outcome {
  int calls = 0;
  std::optional<platform::UrlResponse> response;
  std::optional<platform::UrlError> error;
};

// Sends one request through FILE and waits for its completion.
Outcome send(platform::TransportModuleFile &file, const QString &url) {
  auto outcome = std::make_shared<Outcome>();
  platform::UrlRequest request;
  request.url = url;
  request.timeoutInterval = 5;
  platform::sendAsynchronousRequest(file, request,
                                    [outcome](const std::optional<platform::UrlResponse> &response, const QByteArray &,
                                              const std::optional<platform::UrlError> &error) {
                                      ++outcome->calls;
                                      outcome->response = response;
                                      outcome->error = error;
                                    });
  // Never inside the call itself.
  EXPECT_EQ(outcome->calls, 0);
  EXPECT_TRUE(testing_support::waitFor([&] { return outcome->calls > 0; }));
  QCoreApplication::processEvents();
  return *outcome;
}

// A server that answers every request with an empty 200.
struct EmptyAnswers {
  EmptyAnswers() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString url() const {
    return QStringLiteral("http://127.0.0.1:%1/pub/remote_control?key=ok").arg(server.serverPort());
  }
  QTcpServer server;
};

// A file in DIR that holds TEXT and is no shared object.
QString plainFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return path;
}

TEST(TransportModule, AFileThatIsNoModuleOfThisBuildFailsTheRequestWithWhy) {
  QTemporaryDir dir;
  const QString text = plainFile(dir, QStringLiteral("lumitack-network.so"), "not a shared object\n");
  const QString missing = dir.filePath(QStringLiteral("missing.so"));
  struct Case {
    QString path;
    QString why;
  } cases[] = {
      {missing, QStringLiteral("The network module %1 cannot be opened: No such file or directory").arg(missing)},
      {text, QStringLiteral("The network module %1 cannot be loaded: ").arg(text)},
  };
  EmptyAnswers box;
  for (const Case &c : cases) {
    platform::TransportModuleFile module(c.path);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Outcome outcome = send(module, box.url());
      EXPECT_EQ(outcome.calls, 1) << c.path.toStdString();
      EXPECT_FALSE(outcome.response);
      ASSERT_TRUE(outcome.error) << c.path.toStdString();
      EXPECT_EQ(outcome.error->code, platform::UrlError::Code::CannotConnect);
      EXPECT_TRUE(outcome.error->localizedDescription.startsWith(c.why))
          << outcome.error->localizedDescription.toStdString();
    }
  }
}

TEST(TransportModule, AModuleOfAnotherInterfaceIsRefused) {
  platform::TransportModuleFile module(BuiltModule);
  QString why;
  EXPECT_EQ(module.load("0.0.0/another build", &why), nullptr);
  EXPECT_EQ(why, QStringLiteral("The network module %1 is not the one built with this program").arg(BuiltModule));
}

// The loader knows a loaded module by the name it was opened under, /proc/self/fd/N: once a module
// is in, whether it was taken or refused, no other file may come to have that name and be given it.
TEST(TransportModule, ADescriptorNameOnceLoadedIsNeverGivenToAnotherFile) {
  QTemporaryDir dir;
  const QString text = plainFile(dir, QStringLiteral("lumitack-network.so"), "not a shared object\n");
  EmptyAnswers box;
  const std::function<void(platform::TransportModuleFile &)> uses[] = {
      [](platform::TransportModuleFile &module) {
        QString why;
        EXPECT_EQ(module.load("0.0.0/another build", &why), nullptr);
      },
      [&](platform::TransportModuleFile &module) { EXPECT_FALSE(send(module, box.url()).error); },
  };
  for (const auto &use : uses) {
    // A file of its own each time, so no earlier case's module is this one.
    const QString path = dir.filePath(QStringLiteral("module-%1.so").arg(&use - uses));
    ASSERT_TRUE(QFile::copy(BuiltModule, path));
    {
      platform::TransportModuleFile module(path);
      use(module);
    }
    // Opened next, so the lowest free descriptor number, the one the module's file had, if closed.
    platform::TransportModuleFile other(text);
    const Outcome outcome = send(other, box.url());
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->localizedDescription.startsWith(
        QStringLiteral("The network module %1 cannot be loaded: ").arg(text)))
        << outcome.error->localizedDescription.toStdString();
  }
}

// An upgrade renames the new module over the old one while the app runs: the app still loads the
// file it opened at start, built with it.
TEST(TransportModule, TheFileOpenedAtStartIsLoadedWhateverThePathNamesLater) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("lumitack-network.so"));
  ASSERT_TRUE(QFile::copy(BuiltModule, path));
  platform::TransportModuleFile module(path);
  const QString replacement = plainFile(dir, QStringLiteral("new.so"), "a module of another version\n");
  ASSERT_EQ(std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()), 0);

  EmptyAnswers box;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Outcome outcome = send(module, box.url());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error) << outcome.error->localizedDescription.toStdString();
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 200);
  }
}

} // namespace
