#include "platform/foundation/UrlConnection.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TransportModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <memory>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

TransportModuleFile::TransportModuleFile(QString path) : path_(std::move(path)) {
  fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0)
    openFailure_ = QStringLiteral("The network module %1 cannot be opened: %2").arg(path_, qt_error_string(errno));
}

TransportModuleFile::~TransportModuleFile() {
  // Once loaded, the module is known by /proc/self/fd/N, and dlopen() of that name gives it back
  // without looking at the file: the descriptor stays open, so no other file can come to have it.
  if (fd_ >= 0 && !opened_)
    ::close(fd_);
}

const transport::Module *TransportModuleFile::load(const char *interface, QString *why) {
  if (module_)
    return module_;
  if (fd_ < 0) {
    *why = openFailure_;
    return nullptr;
  }
  const QByteArray kept = "/proc/self/fd/" + QByteArray::number(fd_);
  void *handle = dlopen(kept.constData(), RTLD_NOW | RTLD_LOCAL);
  opened_ = opened_ || handle;
  if (!handle) {
    const char *error = dlerror();
    *why = QStringLiteral("The network module %1 cannot be loaded: %2")
               .arg(path_, QString::fromLocal8Bit(error ? error : "no reason given"));
    return nullptr;
  }
  // Never unloaded: its requests and Qt's network state live until the process ends.
  const auto entry = reinterpret_cast<transport::ModuleEntry>(dlsym(handle, transport::ModuleEntryName));
  const transport::Module *module = entry ? entry(interface) : nullptr;
  if (!module) {
    *why = QStringLiteral("The network module %1 is not the one built with this program").arg(path_);
    return nullptr;
  }
  module_ = module;
  return module_;
}

void sendAsynchronousRequest(TransportModuleFile &file, const UrlRequest &request, UrlCompletion completion) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || !completion)
    return;
  QString why;
  if (const transport::Module *module = file.load(LUMITACK_TRANSPORT_INTERFACE, &why)) {
    module->sendRequest(request, std::move(completion));
    return;
  }
  // As any failed exchange: from the event loop, never inside the caller's own call.
  QMetaObject::invokeMethod(
      app,
      [completion = std::move(completion), why] {
        completion(std::nullopt, QByteArray(), UrlError{UrlError::Code::CannotConnect, why});
      },
      Qt::QueuedConnection);
}

namespace {

std::unique_ptr<TransportModuleFile> &programModule() {
  static std::unique_ptr<TransportModuleFile> file;
  return file;
}

} // namespace

void openTransportModule() {
  if (programModule())
    return;
  programModule() = std::make_unique<TransportModuleFile>(
      QDir::cleanPath(QDir(executableDirectory()).filePath(QString::fromLatin1(transport::ModuleFile))));
  // Said at once, not only at the first key: an install without the module sends no key at all.
  if (!programModule()->openFailure().isEmpty())
    log("%@", programModule()->openFailure());
}

void sendAsynchronousRequest(const UrlRequest &request, UrlCompletion completion) {
  openTransportModule();
  sendAsynchronousRequest(*programModule(), request, std::move(completion));
}

} // namespace platform
