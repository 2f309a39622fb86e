#pragma once

#include "platform/foundation/UrlConnection.h"
#include "platform/foundation/transport/Module.h"

#include <QString>

namespace platform {

// A transport module's file, opened now and loaded when first asked for. The load goes through
// the descriptor opened here, so it gets this file even if the path names another one by then
// (an upgrade renames the new file over the old while the app runs).
class TransportModuleFile {
public:
  explicit TransportModuleFile(QString path);
  ~TransportModuleFile();
  TransportModuleFile(const TransportModuleFile &) = delete;
  TransportModuleFile &operator=(const TransportModuleFile &) = delete;

  const QString &path() const { return path_; }
  // Why the file could not be opened; empty when it was.
  const QString &openFailure() const { return openFailure_; }
  // The module's table, loaded once; null, with why in WHY, when the file cannot be loaded or is
  // not a module of INTERFACE. A failed load is tried again at the next call.
  const transport::Module *load(const char *interface, QString *why);

private:
  QString path_;
  int fd_ = -1;
  bool opened_ = false; // by dlopen(), which then holds the module under the descriptor's name
  QString openFailure_;
  const transport::Module *module_ = nullptr;
};

// sendAsynchronousRequest through the module in FILE.
void sendAsynchronousRequest(TransportModuleFile &file, const UrlRequest &request, UrlCompletion completion);

} // namespace platform
