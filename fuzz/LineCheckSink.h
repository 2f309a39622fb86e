#pragma once

#include "fuzz/FuzzCheck.h"
#include "platform/foundation/Log.h"

// Takes the place of the system log: every line must stay one line, whatever the input held.
class LineCheckSink final : public platform::LogSink {
public:
  void write(const QString &line) override {
    for (const QChar c : line) {
      const char16_t u = c.unicode();
      FUZZ_CHECK(u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0) && u != 0x2028 && u != 0x2029);
    }
  }
};
