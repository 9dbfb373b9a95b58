// Tree surgery shared by the editing and command files.
#pragma once

#include "htmlhost/dom.h"

namespace htmlhost {

// Takes `child` out of its inline ancestor `ancestor` (a direct parent of it): the ancestor's
// children before and after it stay wrapped in copies of the ancestor.
void LiftOutOfAncestor(Node* ancestor, Node* child);

}  // namespace htmlhost
