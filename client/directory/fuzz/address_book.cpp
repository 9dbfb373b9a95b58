// Address book files from outside: any file handed to the import is taken or refused (with a
// message box, answered at once) without crashing. The directory is not connected, so every write
// fails quietly; what is exercised is the reading of the header and the lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "directory/address_book.h"
#include "directory/session.h"
#include "win32/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static directory::SessionState session;
  static bool once = [] {
    session.SetNames("SYS", "ALICE", "PRIV");
    session.SetPrivilege(client::Privilege::Supervisor, true);
    directory::InstallSession(&session);
    win32::SetMessageBoxAnswerer([](const win32::MessageBoxCall&) { return IDOK; });
    return true;
  }();
  (void)once;
  char path[] = "/tmp/veldra-addressbook-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    directory::ImportAddressBook(path, false, true);
    directory::ImportAddressBook(path, true, false);
  }
  unlink(path);
  return 0;
}
