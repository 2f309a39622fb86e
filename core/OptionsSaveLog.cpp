/*
 * Compares the failure texts of two successive saves and logs only a difference; the caller keeps
 * the earlier text between calls.
 */
#include "core/OptionsSaveLog.h"

#include "platform/foundation/Log.h"

namespace core {

SaveLogChange optionsSaveLogChange(const QString &previousFailure, const QString &failure) {
  if (failure == previousFailure)
    return SaveLogChange::None;
  // The texts differ here, so an empty one follows a failure; a first save that works compares
  // empty with empty and logs nothing.
  return failure.isEmpty() ? SaveLogChange::WorksAgain : SaveLogChange::Fails;
}

void logOptionsSave(const QString &path, const QString &previousFailure, const QString &failure) {
  switch (optionsSaveLogChange(previousFailure, failure)) {
  case SaveLogChange::Fails:
    platform::log("Options file %@ not saved, the last one saved is kept: %@", path, failure);
    break;
  case SaveLogChange::WorksAgain:
    platform::log("Options file %@ saved again", path);
    break;
  case SaveLogChange::None:
    break;
  }
}

} // namespace core
