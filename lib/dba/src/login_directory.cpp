// Lends the client library's login the directory calls it makes (tpxclient/login_directory.h),
// before main. The library's link option keeps this object in every program that links it.
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/oem_case.h"
#include "dba/password_hash.h"
#include "tpxclient/login_directory.h"

namespace {

bool LoginDirectoryReadEntry(const char* domain, const char* class_name, const char* class_value,
                             const char* key_name, char* value, std::uint16_t mask) {
  return DBA_DCorrelReadEntry(domain, class_name, class_value, key_name, value, nullptr, mask);
}

int RegisterLoginDirectory() {
  tpx::LoginDirectory calls;
  calls.init = DBA_Init;
  calls.exit = DBA_Exit;
  calls.read_entry = LoginDirectoryReadEntry;
  calls.hash_password = DBA_HashPassword;
  calls.oem_upper = dba::OemStrUpper;
  tpx::SetLoginDirectory(calls);
  return 1;
}

}  // namespace

extern "C" {
extern const int veldra_dba_login_hooks;
const int veldra_dba_login_hooks = RegisterLoginDirectory();
}
