/*
 * Gives fuzz code a check that prints the failed condition with its place and then aborts, and a
 * conversion of raw input to a byte array. Unlike assert, the check stays active when NDEBUG is
 * defined.
 */
#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// A broken promise: libFuzzer keeps the input that led here.
#define FUZZ_CHECK(condition)                                                                                          \
  do {                                                                                                                 \
    if (!(condition)) {                                                                                                \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);                                     \
      std::abort();                                                                                                    \
    }                                                                                                                  \
  } while (false)

inline QByteArray fuzzBytes(const unsigned char *data, size_t size) {
  // Copies the input, so the array does not depend on the caller's buffer; the size keeps embedded
  // zero bytes.
  return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
