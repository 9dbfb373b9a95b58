// Compound-file bytes from outside: the parser either refuses them or gives a tree that writes
// out and reads back as the same tree.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cfb_format.h"

namespace {

bool CfbFuzzSameTree(const com::cfb::Node& a, const com::cfb::Node& b) {
  if (a.type != b.type || a.data != b.data || a.stateBits != b.stateBits ||
      a.children.size() != b.children.size())
    return false;
  for (const auto& ca : a.children) {
    bool found = false;
    for (const auto& cb : b.children)
      if (com::cfb::CompareNames(ca->name, cb->name) == 0) {
        if (!CfbFuzzSameTree(*ca, *cb)) return false;
        found = true;
      }
    if (!found) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::shared_ptr<com::cfb::Node> root;
  if (FAILED(com::cfb::Parse(std::span<const std::uint8_t>(data, size), root))) return 0;
  const auto bytes = com::cfb::Serialize(*root);
  std::shared_ptr<com::cfb::Node> again;
  if (FAILED(com::cfb::Parse(bytes, again)) || !CfbFuzzSameTree(*root, *again)) std::abort();
  return 0;
}
