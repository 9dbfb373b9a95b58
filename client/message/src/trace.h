// The trace topic of the message functions.
#pragma once

#include "foundation/zyq_client.h"

namespace message {
inline CZyqClient& Trace() {
  static CZyqClient trace("senddoc");
  return trace;
}
}  // namespace message
