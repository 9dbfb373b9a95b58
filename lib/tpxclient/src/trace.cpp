/*
 * Discards its arguments and returns 0, so calls log nothing.
 */
#include "trace.h"

namespace tpx::detail {

int Trace(int level, const char* format, ...) {
  (void)level;
  (void)format;
  return 0;
}

}  // namespace tpx::detail
