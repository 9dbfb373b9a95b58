// Access to the files and folders of the shared configuration: they are shared by a group, so
// that every account of that group can take and release the locks and write updates, while
// other accounts may only read.
#pragma once

#include "foundation/string.h"

namespace Vo::NumberConversion {

// Gives a folder or file that this process has just made the group the installation names
// ("NcoShareGroup" in the "Qel Globals" settings), else the group of the folder that holds it,
// and the modes 2775 (folders: new entries take the folder's group) or 0664 (files). Failures
// are ignored: an entry made by another account keeps what that account gave it.
void ShareWithGroup(const Vo::String& path, bool directory);

}  // namespace Vo::NumberConversion
