// The class library's named collections (arrays, lists and maps of objects, pointers, strings
// and numbers), built on the templates of afxtempl.h. Included by afx.h.
#pragma once

#include "afx.h"

// Gives fixed element types to the array, list and map templates, which supply all the storage and
// behaviour; what each class adds is its run-time class declaration and, for lists, a constructor.
class CObArray : public CArray<CObject*, CObject*> {
  DECLARE_SERIAL(CObArray)
};
class CPtrArray : public CArray<void*, void*> {
  DECLARE_DYNAMIC(CPtrArray)
};
class CStringArray : public CArray<CString, const CString&> {
  DECLARE_SERIAL(CStringArray)
};
class CByteArray : public CArray<BYTE, BYTE> {
  DECLARE_SERIAL(CByteArray)
};
class CWordArray : public CArray<WORD, WORD> {
  DECLARE_SERIAL(CWordArray)
};
class CDWordArray : public CArray<DWORD, DWORD> {
  DECLARE_SERIAL(CDWordArray)
};
class CUIntArray : public CArray<UINT, UINT> {
  // Dynamic rather than serial like the DWORD array, so it has run-time type information but no
  // archive support declared here.
  DECLARE_DYNAMIC(CUIntArray)
};

class CObList : public CList<CObject*, CObject*> {
  DECLARE_SERIAL(CObList)

 public:
  // Constructors are not inherited, so the block size is forwarded by hand; explicit stops a bare
  // integer from converting to a list.
  explicit CObList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};
class CPtrList : public CList<void*, void*> {
  DECLARE_DYNAMIC(CPtrList)

 public:
  explicit CPtrList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};
class CStringList : public CList<CString, const CString&> {
  DECLARE_SERIAL(CStringList)

 public:
  explicit CStringList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

// Keys are stored as CString but passed as LPCWSTR, so a lookup by literal needs no CString from
// the caller.
class CMapStringToPtr : public CMap<CString, LPCWSTR, void*, void*> {
  DECLARE_DYNAMIC(CMapStringToPtr)
};
class CMapStringToOb : public CMap<CString, LPCWSTR, CObject*, CObject*> {
  DECLARE_SERIAL(CMapStringToOb)
};
class CMapStringToString : public CMap<CString, LPCWSTR, CString, LPCWSTR> {
  DECLARE_SERIAL(CMapStringToString)
};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
  DECLARE_DYNAMIC(CMapWordToPtr)
};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
  DECLARE_DYNAMIC(CMapPtrToPtr)
};
