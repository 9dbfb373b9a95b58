// The engine's default objects for conversions inside a corporate network: a normalize rule, a
// localize rule and a call-type checker. Each is read from an XML file when the file exists and
// can be read; otherwise it is built in code.
#pragma once

#include "foundation/ref_holder.h"
#include "foundation/string.h"

namespace Vo::NumberConversion {

class RuleIn;
class RuleOut;
class CallTypeCheck;

// `path` names the XML file; an empty path means no file (the built-in form).
Vo::RefHolder<RuleIn> GetCNDefaultRuleIn(const Vo::String& path);
Vo::RefHolder<RuleOut> GetCNDefaultRuleOut(const Vo::String& path);
Vo::RefHolder<CallTypeCheck> GetCNDefaultCallTypeItem(const Vo::String& path);

}  // namespace Vo::NumberConversion
