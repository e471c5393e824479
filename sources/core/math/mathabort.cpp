/*
 * Writes the place, method and message to stderr, flushes them and aborts the process.
 */
#include "core/math/mathabort.h"

#include <cstdio>
#include <cstdlib>

void MathAbort(const char* method, const char* file, int line, const char* message) {
  std::fprintf(stderr, "%s(%d) : abort in %s: %s\n", file, line, method, message);
  std::fflush(stderr);
  std::abort();
}
