// The flat interface's records meeting the engine's classes, and the directory services the
// per-user operations read (none until a program sets them).
#pragma once

#include "numberconversion/ncflat.h"
#include "numberconversion/phone_number.h"
#include "numberconversion/variable.h"

namespace Vo::NumberConversion {

// The user's settings in the directory: the connect point of a client type ("GUI", "TUI") and the
// number-conversion variables stored for the user.
class UserDirectory {
 public:
  virtual ~UserDirectory() = default;
  virtual Vo::String GetConnectPoint(const Vo::String& clientType, const Vo::String& user) = 0;
  virtual void GetUserVariables(const Vo::String& user, VariableSet& variables) = 0;
};

// Not owned; null removes it.
void SetUserDirectory(UserDirectory* directory);

}  // namespace Vo::NumberConversion

void NCVariableListInitFromSet(NCVariableList* list, const Vo::NumberConversion::VariableSet& set);
// Clear, then one entry per variable in key order.
void NCVariableListFill(NCVariableList* list, const Vo::NumberConversion::VariableSet& set);
// Every variable of the set removed, then one per entry.
void NCVariableListWrite(const NCVariableList* list, Vo::NumberConversion::VariableSet& set);
void NCNumberHandleInitPhoneNumber(NCNumberHandle* handle, const Vo::NumberConversion::PhoneNumber& number);
void NCNumberHandleSetPhoneNumber(NCNumberHandle* handle, const Vo::NumberConversion::PhoneNumber& number);
const Vo::NumberConversion::PhoneNumber& NCNumberHandlePhoneNumber(const NCNumberHandle* handle);
