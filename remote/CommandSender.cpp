#include "core/AppDelegate.h"

#include "platform/desktop/Application.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UrlConnection.h"
#include "remote/PlayerChoice.h"
#include "remote/RemoteRequest.h"

using platform::log;

namespace {

// The chosen player's host, read afresh for every request like the code.
QString remoteControlHost(const platform::MutableDictionary *options) {
  platform::Application *app = platform::Application::shared();
  if (!app)
    return QString();
  const platform::Bundle &bundle = app->mainBundle();
  return remote::hostForPlayer(
      remote::playerChoiceFromOptions(options),
      bundle.objectForInfoDictionaryKey(QLatin1String(remote::kPlayer1HostSetting)).toString(),
      bundle.objectForInfoDictionaryKey(QLatin1String(remote::kPlayer2HostSetting)).toString());
}

} // namespace

void AppDelegate::sendFreeboxCommand(const QString &key) {
  if (!currentCommand_) {
    currentCommand_ = key;
    executeCommand(key);
  } else {
    pendingCommands_->append(key);
  }
}

void AppDelegate::executeCommand(const QString &key) {
  // Read afresh for every request, so a code changed while keys wait applies to the next one.
  // Without an entry the request carries an empty code, as with an empty one.
  const QString code = options_ ? options_->stringForKey(QStringLiteral("freeboxcode")).value_or(QString()) : QString();
  const QString host = remoteControlHost(options_.get());
  log("Launch request %@", remote::loggableRemoteControlUrl(host, key));

  platform::UrlRequest request;
  request.url = remote::remoteControlUrl(host, code, key);
  request.httpMethod = "GET";
  request.timeoutInterval = remote::kRequestTimeout;
  request.maximumDuration = remote::kRequestMaximumDuration;
  request.maximumBodyLength = remote::bodyReadLimit(code);

  // The completion keeps the code it was sent with, to mask it in what the box or the network
  // layer sends back; the stored code may have changed by then. The key in flight is always the
  // one in currentCommand_.
  QPointer<AppDelegate> self(this);
  platform::sendAsynchronousRequest(request, [self, code](const std::optional<platform::UrlResponse> &response,
                                                          const QByteArray &body,
                                                          const std::optional<platform::UrlError> &error) {
    std::optional<QString> description;
    if (error)
      description = error->localizedDescription;
    const int status = response ? response->statusCode : 0;
    platform::performOnMainThread([self, body, status, description, code] {
      if (self)
        self->commandDidFinish(body, status, description, code);
    });
  });
}

void AppDelegate::commandDidFinish(const QByteArray &body, int status, const std::optional<QString> &error,
                                   const QString &sentCode) {
  switch (remote::classifyAnswer(body, error.has_value())) {
  case remote::AnswerKind::NonEmpty:
    // A body that is not text may hide the code in a form masking cannot see.
    if (remote::isShowableText(body))
      log("%@", remote::loggableBody(body, sentCode));
    else
      log("Server sent %lu bytes that are not text (status %d)", qulonglong(body.size()), status);
    currentCommand_.reset();
    pendingCommands_->clear();
    break;
  case remote::AnswerKind::Empty:
    log("Server sent no data");
    if (!pendingCommands_->isEmpty()) {
      const QString next = pendingCommands_->takeFirst();
      currentCommand_ = next;
      executeCommand(next);
    } else {
      currentCommand_.reset();
    }
    break;
  case remote::AnswerKind::Error:
    log("Error = %@", remote::loggableError(*error, sentCode));
    currentCommand_.reset();
    pendingCommands_->clear();
    break;
  }
}
