// Feeds arbitrary texts to the Base64 decoder of every alphabet and to the wildcard functions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base64_coder.h"
#include "foundation/wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int alphabet = 0; alphabet < 3; ++alphabet) {
    std::vector<std::uint8_t> out;
    Base64Coder(alphabet).Base64Decode(text, out);
  }
  const std::string a = text.substr(0, text.size() / 2).c_str();
  const std::string b = text.substr(text.size() / 2).c_str();
  WildcardCompare(a.c_str(), b.c_str());
  char name[16] = "report.txt";
  WildcardRename(name, sizeof name, a.c_str(), b.c_str());
  return 0;
}
