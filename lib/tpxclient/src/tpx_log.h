// The client library's trace topic "TpxApi".
#pragma once

#include "foundation/zyq_client.h"

namespace tpx::detail {

CZyqClient& Log();

}  // namespace tpx::detail
