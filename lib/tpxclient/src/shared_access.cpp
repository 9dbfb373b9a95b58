/*
 * Builds a Windows security descriptor once, in Init, and links it into the SECURITY_ATTRIBUTES,
 * whose pointer to it holds only while this object lives.
 */
#include "tpxclient/shared_access.h"

#include <new>

#include "win32/errors.h"
#include "win32/access.h"

SharedAccessDescriptor::SharedAccessDescriptor() : attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE} {}

SharedAccessDescriptor::~SharedAccessDescriptor() = default;

DWORD SharedAccessDescriptor::Init() {
  // A repeated call keeps the descriptor that the attributes already point to.
  if (descriptor_) return ERROR_SUCCESS;
  descriptor_.reset(new (std::nothrow) Descriptor{{
      {Entry::Trustee::Everyone, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE},
      {Entry::Trustee::LocalSystem, GENERIC_ALL},
      {Entry::Trustee::Administrators, GENERIC_ALL},
  }});
  if (!descriptor_) return ERROR_OUTOFMEMORY;
  attributes_.lpSecurityDescriptor = descriptor_.get();
  return ERROR_SUCCESS;
}
