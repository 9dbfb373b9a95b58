// The deputy of a user, kept in the user's USER object (default domain): "PREFERRED" is the
// preferred delivery ("STAND-IN": a deputy takes the user's messages), "STAND-IN" the deputy (a
// user id or a "ZVK:" address), "PREV_PREFERRED" the preferred delivery before the deputy was set.
// Deputy chains never loop: a deputy is written only after the chain it starts has been walked.
// Traces go to the library trace hook at level 64.
#pragma once

#include <string>

// The user's deputy into `deputy` (64 bytes), a "ZVK:" address resolved to the user holding it.
// False when the user has no active deputy or the address belongs to nobody.
bool DBA_DeputyGetA(const char* user, char* deputy);
// Whether `deputy` may become the user's deputy: not the user himself and no loop in the chain of
// deputies that follows. A "ZVK:" address of nobody in the directory is accepted.
bool DBA_MayWriteDeputyA(const char* user, const char* deputy);

namespace directory {
// Sets the deputy (with `check`, only when DBA_MayWriteDeputyA allows it), keeping a preferred
// delivery other than "STAND-IN" as "PREV_PREFERRED". False when refused or a write failed.
bool SetDeputy(const std::string& user, const std::string& deputy, bool check);
}  // namespace directory
