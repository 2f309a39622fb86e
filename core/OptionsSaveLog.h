#pragma once

#include <QString>

namespace core {

enum class SaveLogChange { None, Fails, WorksAgain };

// Whether a save of the options file is worth a log line, given why the save before it failed and
// why this one did (empty: it worked). Saving that starts to fail, or fails for another reason, is
// logged, and so is saving that works again; nothing else, so that typing into the code field on a
// full disk logs once rather than at every keystroke.
SaveLogChange optionsSaveLogChange(const QString &previousFailure, const QString &failure);
// Logs the change, if any, for the options file at `path`.
void logOptionsSave(const QString &path, const QString &previousFailure, const QString &failure);

} // namespace core
