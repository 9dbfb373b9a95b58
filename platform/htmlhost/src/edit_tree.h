// Tree surgery shared by the editing and command files.
#pragma once

#include <cstddef>
#include <vector>

#include "htmlhost/dom.h"

namespace htmlhost {

// Takes `child` out of its inline ancestor `ancestor` (a direct parent of it): the ancestor's
// children before and after it stay wrapped in copies of the ancestor.
void LiftOutOfAncestor(Node* ancestor, Node* child);
// The nodes of a subtree in document order, the root first.
void Preorder(Node& root, std::vector<Node*>& out);
// Whether n is a or lies inside it.
bool IsInside(const Node* a, const Node* n);
// Child indices from `top` down to n (n inside top), and the node such a path leads to.
std::vector<std::size_t> PathFrom(const Node* top, const Node* n);
Node* FollowPath(Node& top, const std::vector<std::size_t>& path);

}  // namespace htmlhost
