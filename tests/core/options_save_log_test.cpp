/*
 * Checks the rule that decides whether the outcome of a save is worth a log line, given the
 * failure reasons of the previous save and of this one. An empty reason stands for a save that
 * worked.
 */
#include "core/OptionsSaveLog.h"

#include <gtest/gtest.h>

using core::optionsSaveLogChange;
using core::SaveLogChange;

namespace {

// A save is logged when its outcome changes, not at every keystroke.
TEST(OptionsSaveLog, LogsAChangeOfOutcomeOnly) {
  const QString full = QStringLiteral("could not write the temporary file: No space left on device");
  const QString readOnly = QStringLiteral("could not create a temporary file: Read-only file system");
  const struct {
    const char *name;
    QString previous, now;
    SaveLogChange change;
  } cases[] = {
      {"saves that keep working", {}, {}, SaveLogChange::None},
      {"the first failure", {}, full, SaveLogChange::Fails},
      {"the same failure again", full, full, SaveLogChange::None},
      {"another reason", full, readOnly, SaveLogChange::Fails},
      {"working again", readOnly, {}, SaveLogChange::WorksAgain},
  };
  // Going from full to readOnly counts as Fails although both saves failed, because the reason
  // differs.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(optionsSaveLogChange(c.previous, c.now), c.change);
  }
}

} // namespace
