// Run-time class information.
#include <mutex>

#include "afx.h"
#include <string>
#include <string_view>

// Describes classes at run time and creates objects from a class name. AfxClassInit links each
// class description into one locked list, which FromName searches so that CreateObject can call
// the creation function it finds. Type tests don't need the list: they follow the base-class
// functions from a description upwards. CObject's own description is filled in here, and FromName
// answers for it without the list.
CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, &CObject::_GetBaseClass,
                                       nullptr};

namespace {

std::mutex& ClassChainLock() {
  // Local statics are built on first use, so classes may register from static initialisers in any
  // order of source files.
  static std::mutex m;
  return m;
}
CRuntimeClass*& ClassChainHead() {
  static CRuntimeClass* head = nullptr;
  return head;
}

}  // namespace

void AfxClassInit(CRuntimeClass* pNewClass) {
  std::lock_guard g(ClassChainLock());
  // Registering a class twice must do nothing: linking it again would make the list point back
  // into itself, and a search for an unknown name would never end.
  for (CRuntimeClass* c = ClassChainHead(); c; c = c->m_pNextClass)
    if (c == pNewClass) return;
  pNewClass->m_pNextClass = ClassChainHead();
  ClassChainHead() = pNewClass;
}

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
    if (c == pBaseClass) return TRUE;
  return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
  if (!lpszClassName) return nullptr;
  if (std::string_view(lpszClassName) == "CObject") return &CObject::classCObject;
  std::lock_guard g(ClassChainLock());
  for (CRuntimeClass* c = ClassChainHead(); c; c = c->m_pNextClass)
    if (std::string_view(c->m_lpszClassName) == lpszClassName) return c;
  return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(LPCWSTR lpszClassName) {
  if (!lpszClassName) return nullptr;
  // Class names are plain ASCII identifiers.
  std::string narrow;
  for (const WCHAR* p = lpszClassName; *p; ++p) {
    // Such a character can't match an ASCII class name, and narrowing it could produce a false
    // match.
    if (*p > 0x7F) return nullptr;
    narrow.push_back(static_cast<char>(*p));
  }
  return FromName(narrow.c_str());
}

CObject* CRuntimeClass::CreateObject(LPCSTR lpszClassName) {
  const CRuntimeClass* c = FromName(lpszClassName);
  return c ? c->CreateObject() : nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCWSTR lpszClassName) {
  const CRuntimeClass* c = FromName(lpszClassName);
  return c ? c->CreateObject() : nullptr;
}

CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

// The schema 0xFFFF marks a class that can't be serialised, such as CObject itself.
BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

void CObject::Serialize(CArchive&) {}

CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject) {
  return pObject && pObject->IsKindOf(pClass) ? pObject : nullptr;
}

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CUserException, CException)

BOOL CException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (lpszError && nMaxError) *lpszError = 0;
  return FALSE;
}

void AfxThrowUserException() { throw new CUserException; }
