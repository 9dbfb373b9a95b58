// The trace topic of the body editors.
#pragma once

#include "foundation/zyq_client.h"

namespace editors {
inline CZyqClient& Trace() {
  static CZyqClient trace("editors");
  return trace;
}
}  // namespace editors
