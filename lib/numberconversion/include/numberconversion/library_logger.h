// The engine's one logger: every log text of the number conversion goes through it. A host
// installs an output with SetOutput; until then it writes nothing.
#pragma once

#include "foundation/logging.h"

namespace Vo::NumberConversion {

Vo::Logging& GetLibraryLogger();

}  // namespace Vo::NumberConversion
