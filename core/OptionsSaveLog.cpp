#include "core/OptionsSaveLog.h"

namespace core {

SaveLogChange optionsSaveLogChange(const QString &previousFailure, const QString &failure) {
  if (failure == previousFailure)
    return SaveLogChange::None;
  return failure.isEmpty() ? SaveLogChange::WorksAgain : SaveLogChange::Fails;
}

} // namespace core
