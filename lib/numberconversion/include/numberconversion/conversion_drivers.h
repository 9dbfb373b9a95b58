// The conversions an NCO runs: normalize (dialled text to an internal phone number), localize
// (internal number to the text to dial) and the call-type check. Each gathers the request's
// variables, chooses the location, asks the direction's result cache, and on a miss runs the
// working copy of the NCO's rule set or checker and stores the outcome. They run on the engine's
// main tree (SetEngineMainTree), holding its lock for reading.
#pragma once

#include "numberconversion/main_tree.h"

namespace Vo::NumberConversion {

// The main tree the conversions use; the owner clears it before the tree goes. Setting it also
// makes its location administration the engine's.
void SetEngineMainTree(NCMainTree* tree);
NCMainTree* GetEngineMainTree();

// The location a request converts with: the request's "Location" variable, else the connect
// point's location, else the NCO's own.
Vo::String SelectConversionLocation(const NCMainTree& tree, const NumberConversionObject& nco, const ConvertParam& request,
                                    TestLogger* log);

// NoRuleMatchedException when no rule matched; MissingPropertyException for a reference the
// tree cannot resolve or when there is no engine main tree.
PhoneNumber NormalizeWithNCO(const NumberConversionObject& nco, const NormalizeParam& request, VariableSet& results,
                             TestLogger* log);
// The same into the caller's number, which keeps its storage where it can (a repeated request
// then allocates nothing); on an exception the number is left as it was.
void NormalizeWithNCO(const NumberConversionObject& nco, const NormalizeParam& request, PhoneNumber& result,
                      VariableSet& results, TestLogger* log);
Vo::String LocalizeWithNCO(const NumberConversionObject& nco, const LocalizeParam& request, VariableSet& results,
                           TestLogger* log);
int CheckCallTypeWithNCO(const NumberConversionObject& nco, const LocalizeParam& request, TestLogger* log);

}  // namespace Vo::NumberConversion
