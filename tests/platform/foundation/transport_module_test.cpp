#include "platform/foundation/TransportModule.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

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

TEST(TransportModule, AFileThatIsNoModuleOfThisBuildFailsTheRequestWithWhy) {
  QTemporaryDir dir;
  const QString text = dir.filePath(QStringLiteral("lumitack-network.so"));
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a shared object\n");
  file.close();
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

// An upgrade renames the new module over the old one while the app runs: the app still loads the
// file it opened at start, built with it.
TEST(TransportModule, TheFileOpenedAtStartIsLoadedWhateverThePathNamesLater) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("lumitack-network.so"));
  ASSERT_TRUE(QFile::copy(BuiltModule, path));
  platform::TransportModuleFile module(path);
  const QString replacement = dir.filePath(QStringLiteral("new.so"));
  QFile file(replacement);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("a module of another version\n");
  file.close();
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
