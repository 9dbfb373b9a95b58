// Templates of clients, NCOs, locations, rule sets and call-type checkers: XML files in the
// installation's resource directory, one subtree per country code with "General" as fallback.
// The loaders answer null (and log) when a template is missing or cannot be read.
#pragma once

#include "foundation/ref_holder.h"
#include "numberconversion/call_type_check.h"
#include "numberconversion/client.h"
#include "numberconversion/location.h"
#include "numberconversion/nco_admin.h"
#include "numberconversion/rule_in_out.h"

namespace Vo::NumberConversion {

// The base directory used instead of "<installation>\res\NCO" (empty: the default again).
void SetResourceBaseDirectory(const Vo::String& directory);
Vo::String GetResourceBaseDirectory();

// The full path of an existing resource file, or empty: base\country\subdirectory\file, then
// the country code's first part before a "-", then base\General\subdirectory\file. An empty
// country code means the global settings' "ResourceCountryCode"; an empty base the default.
Vo::String GetPathOfResource(const Vo::String& subdirectory, const Vo::String& fileName,
                             const Vo::String& countryCode, const Vo::String& baseDirectory);

Vo::RefHolder<NumberConversionObject> LoadNCOResource(const Vo::String& name, const Vo::String& countryCode);
Vo::RefHolder<Location> LoadLocationResource(const Vo::String& name, const Vo::String& countryCode);
Vo::RefHolder<RuleIn> LoadRuleInResource(const Vo::String& name, const Vo::String& countryCode);
Vo::RefHolder<RuleOut> LoadRuleOutResource(const Vo::String& name, const Vo::String& countryCode);
Vo::RefHolder<CallTypeCheck> LoadCallTypeResource(const Vo::String& name, const Vo::String& countryCode);
// The client's entry of "ClientList.xml", or a new client served by the NCO "Standard" when the
// list does not name it; null when the list cannot be read.
Vo::RefHolder<Client> LoadClientResource(const Vo::String& name, const Vo::String& countryCode);

}  // namespace Vo::NumberConversion
