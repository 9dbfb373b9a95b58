// Parses arbitrary bytes as a registrar script: every input either gives a tree whose key names
// are non-empty and free of backslashes, or a failure with a message; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "atl/registrar.h"

namespace {

void RgsFuzzCheck(const std::vector<atl::rgs::Key>& keys) {
  for (const atl::rgs::Key& k : keys) {
    if (k.name.empty() || k.name.find(u'\\') != std::u16string::npos) std::abort();
    RgsFuzzCheck(k.subkeys);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text = atl::rgs::DecodeScript(data, size);
  atl::rgs::Replacements replacements = {{u"MODULE", u"/opt/x/y.so"}, {u"QUOTE", u"a'b}"}};
  std::vector<atl::rgs::Root> roots;
  std::u16string error;
  HRESULT hr = atl::rgs::Parse(text, replacements, &roots, &error);
  if (FAILED(hr)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const atl::rgs::Root& r : roots) RgsFuzzCheck(r.keys);
  return 0;
}
