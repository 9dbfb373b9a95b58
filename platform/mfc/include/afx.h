// The core of the class library: objects with run-time class information, strings, exceptions,
// files and archives, collections, times. Every other afx header includes this one.
#pragma once

#include <cstddef>

#include "win32/types.h"
#include "afxstr.h"

class CObject;
class CArchive;
class CDumpContext;

// A place in a collection (a list node, a map association), opaque to callers.
struct __POSITION;
using POSITION = __POSITION*;

// Run-time class information: name, size, schema (0xFFFF when not serialisable), the creator of
// a default-constructed object (null unless dynamically creatable) and the base class.
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();
  CRuntimeClass* (*m_pfnGetBaseClass)();
  CRuntimeClass* m_pNextClass;  // the chain of every class announced with AfxClassInit

  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
  // The announced class of that name (null when none); creation by name (null when unknown or
  // not dynamically creatable).
  static CRuntimeClass* FromName(LPCSTR lpszClassName);
  static CRuntimeClass* FromName(LPCWSTR lpszClassName);
  static CObject* CreateObject(LPCSTR lpszClassName);
  static CObject* CreateObject(LPCWSTR lpszClassName);
};

// Adds a class to the chain FromName searches; the IMPLEMENT_ macros call it at start-up.
void AfxClassInit(CRuntimeClass* pNewClass);
struct AFX_CLASSINIT {
  explicit AFX_CLASSINIT(CRuntimeClass* pNewClass) { AfxClassInit(pNewClass); }
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const;
  virtual void Serialize(CArchive& ar);
  virtual void AssertValid() const {}
  virtual void Dump(CDumpContext&) const {}

  static CRuntimeClass classCObject;
  static CRuntimeClass* _GetBaseClass() { return nullptr; }

 protected:
  CObject() = default;

 public:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                              \
 public:                                                                         \
  static CRuntimeClass class##class_name;                                        \
  static CRuntimeClass* _GetBaseClass();                                         \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                   \
  CRuntimeClass* class_name::_GetBaseClass() { return RUNTIME_CLASS(base_class_name); }       \
  CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class class_name),        \
                                                 wSchema, pfnNew, &class_name::_GetBaseClass, \
                                                 nullptr};                                     \
  static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));                   \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)          \
  CObject* class_name::CreateObject() { return new class_name; } \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, &class_name::CreateObject)

// Serialisable classes: dynamically creatable, with a schema number that an archive stores with
// the class and checks on loading. A schema or'ed with VERSIONABLE_SCHEMA accepts objects of any
// schema; the object's Serialize asks CArchive::GetObjectSchema which one it reads.
#define VERSIONABLE_SCHEMA (0x80000000u)

#define DECLARE_SERIAL(class_name) \
  DECLARE_DYNCREATE(class_name)    \
  friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                  \
  CObject* class_name::CreateObject() { return new class_name; }                               \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, &class_name::CreateObject)      \
  [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& pOb) {                      \
    pOb = static_cast<class_name*>(AfxReadObjectFromArchive(ar, RUNTIME_CLASS(class_name))); \
    return ar;                                                                                 \
  }
// CArchive::ReadObject, callable where only the declaration of CArchive is seen.
CObject* AfxReadObjectFromArchive(CArchive& ar, const CRuntimeClass* pClassRefRequested);

// Run-time checked cast: null when the object is not of that class.
#define DYNAMIC_DOWNCAST(class_name, object) \
  (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), (object))))
CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject);

// Exceptions are thrown as pointers to heap objects (throw new CUserException) and caught as
// CException*; the catcher calls Delete().
class CException : public CObject {
  DECLARE_DYNAMIC(CException)

 public:
  CException() = default;
  // The text of the error into the caller's buffer; FALSE when there is none.
  virtual BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
  void Delete() { delete this; }
};

// Thrown to stop an operation after the user was told why (a failed field check, say).
class CUserException : public CException {
  DECLARE_DYNAMIC(CUserException)
};

[[noreturn]] void AfxThrowUserException();

// Out of memory (a fixed memory file that cannot grow, say).
class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)

 public:
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

// An operation the object does not offer (Seek on a stream that cannot seek, say).
class CNotSupportedException : public CException {
  DECLARE_DYNAMIC(CNotSupportedException)

 public:
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

// A bad argument: an index outside a collection, a null position, an empty list's head.
class CInvalidArgException : public CException {
  DECLARE_DYNAMIC(CInvalidArgException)

 public:
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

// A system resource (a device context, a GDI object) could not be made.
class CResourceException : public CException {
  DECLARE_DYNAMIC(CResourceException)

 public:
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

// A failed file operation: the cause, the system's error code and the file's name.
class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)

 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };
  explicit CFileException(int cause = none, LONG lOsError = -1, LPCWSTR lpszArchiveName = nullptr)
      : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszArchiveName) {}
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
  // The cause for a system error code (genericException for codes without a cause of their own).
  static int OsErrorToException(LONG lOsError);
  [[noreturn]] static void ThrowOsError(LONG lOsError, LPCWSTR lpszFileName = nullptr);

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

// A bad or truncated archive, or an archive used in the wrong direction.
class CArchiveException : public CException {
  DECLARE_DYNAMIC(CArchiveException)

 public:
  enum { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  explicit CArchiveException(int cause = none, LPCWSTR lpszArchiveName = nullptr)
      : m_cause(cause), m_strFileName(lpszArchiveName) {}
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

  int m_cause;
  CString m_strFileName;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCWSTR lpszFileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, LPCWSTR lpszArchiveName = nullptr);

#include "afxtime_.h"
#include "afxfile_.h"
#include "afxarch_.h"
#include "afxstate_.h"
#include "afxtempl_.h"
#include "afxcoll.h"
