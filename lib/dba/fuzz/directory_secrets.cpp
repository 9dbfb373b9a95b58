// Values read from the directory that the library parses: property texts of MASK entries and
// stored password forms (any of the four, with or without a time stamp). The input is cut to the
// 63 characters a directory value holds. Nothing may read past the text or crash, and a stored
// form must never verify an empty password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dba/key_properties.h"
#include "dba/password_hash.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size < 63 ? size : 63);
  text = text.c_str();  // a directory value ends at its NUL
  dba::KeyProperties props;
  dba::ParseKeyPropertyText(text.c_str(), props);
  if (props.flags & ~0x3FFFu) std::abort();
  DBA_VerifyPassword("OWNER", "password", text.c_str());
  if (DBA_VerifyPassword("OWNER", "", text.c_str()) && text.rfind("{", 0) == 0) std::abort();
  return 0;
}
