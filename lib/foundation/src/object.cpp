/*
 * Supplies the type name that Object itself reports.
 */
#include "foundation/object.h"

#include "foundation/string.h"

namespace Vo {

String Object::GetTypeName() const { return String(u"Object"); }

}  // namespace Vo
