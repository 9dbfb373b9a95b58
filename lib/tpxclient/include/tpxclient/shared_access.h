// Security attributes for objects that every account of the machine must use (the accept
// semaphore, registry keys all users write): everyone gets generic read, write and execute
// access, LocalSystem and the administrators full access; no entry grants changing the access
// list or the owner.
#pragma once

#include <memory>

#include "win32/types.h"

class SharedAccessDescriptor {
 public:
  SharedAccessDescriptor();
  ~SharedAccessDescriptor();
  SharedAccessDescriptor(const SharedAccessDescriptor&) = delete;
  SharedAccessDescriptor& operator=(const SharedAccessDescriptor&) = delete;

  // 0 on success (also when already done) or a Win32 error code; on failure the holder stays
  // empty and callers go on with default security.
  DWORD Init();
  // The attributes to pass on object creation; its descriptor is null until Init succeeded.
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }
  bool HasDescriptor() const { return attributes_.lpSecurityDescriptor != nullptr; }

  // One access entry: who (a well-known account) and the rights granted.
  struct Entry {
    enum class Trustee { Everyone, LocalSystem, Administrators } trustee;
    DWORD rights;
  };
  struct Descriptor {
    Entry entries[3];
  };

 private:
  SECURITY_ATTRIBUTES attributes_;
  std::unique_ptr<Descriptor> descriptor_;
};
