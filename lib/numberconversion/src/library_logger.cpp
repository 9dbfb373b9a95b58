/*
 * Hands out one shared logger, built on the first call.
 */
#include "numberconversion/library_logger.h"

namespace Vo::NumberConversion {

Vo::Logging& GetLibraryLogger() {
  static Vo::Logging logger;
  return logger;
}

}  // namespace Vo::NumberConversion
