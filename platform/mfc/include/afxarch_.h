// CArchive: the class library's binary serialisation over a CFile. Numbers are stored little-
// endian with their own sizes; strings with the length prefix of the class library (a byte, or
// 0xFF and a word, or 0xFFFF and a double word ...; wide text is marked 0xFF 0xFFFE first);
// objects with their class (a new class as tag 0xFFFF, schema, name length and name; a known one as
// 0x8000 | index) and, when stored again, as a reference to the first copy. Reading bad or short
// data throws CArchiveException and never reads outside the data. Included by afx.h.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "afxstr.h"
#include "win32/types.h"

class CDocument;
class CFile;
class CObject;
struct CRuntimeClass;

class CArchive {
 public:
  enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

  // lpBuf is accepted for compatibility; the archive always uses a buffer of its own.
  CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
  // Closes an archive that was not closed: a storing one writes what it holds, a loading one
  // puts the file after the last byte it handed out (errors are dropped: call Close to see them).
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsLoading() const { return (m_nMode & load) != 0; }
  BOOL IsStoring() const { return (m_nMode & load) == 0; }
  BOOL IsByteSwapping() const { return FALSE; }
  BOOL IsBufferEmpty() const { return m_cur == m_buf.size(); }
  CFile* GetFile() const { return m_pFile; }

  // The schema of the object being loaded, once: later calls answer (UINT)-1.
  UINT GetObjectSchema();
  void SetObjectSchema(UINT nSchema) { m_nObjectSchema = nSchema; }

  // Raw bytes; Read answers how many there were (fewer at the end of the data).
  UINT Read(void* lpBuf, UINT nMax);
  void Write(const void* lpBuf, UINT nMax);
  void Flush();
  // Flushes (see the destructor) and detaches from the file, which stays open.
  void Close();
  // Detaches without flushing or throwing.
  void Abort();

  // Lines of wide text: WriteString writes the text as it is; ReadString reads up to "\n" and
  // drops the "\r\n" or "\n". ReadString(CString&) answers FALSE at the end of the data.
  void WriteString(LPCWSTR lpsz);
  LPWSTR ReadString(LPWSTR lpsz, UINT nMax);
  BOOL ReadString(CString& rString);

  // Objects with class records and references (see above). ReadObject checks that the object is
  // of the requested class (badClass otherwise); the caller owns new objects.
  CObject* ReadObject(const CRuntimeClass* pClass);
  void WriteObject(const CObject* pOb);
  // A class record alone; *pSchema gets the stored schema, *pObTag the object tag when the record
  // is an object reference (the result is null then).
  CRuntimeClass* ReadClass(const CRuntimeClass* pClassRefRequested = nullptr, UINT* pSchema = nullptr,
                           DWORD* pObTag = nullptr);
  void WriteClass(const CRuntimeClass* pClassRef);
  void SerializeClass(const CRuntimeClass* pClassRef);
  // Gives an object an index without storing it, so that objects stored later can refer to it
  // (a document maps itself before its contents).
  void MapObject(const CObject* pOb);

  // Element counts: a word, or 0xFFFF and a double word.
  DWORD_PTR ReadCount();
  void WriteCount(DWORD_PTR dwCount);

  CArchive& operator<<(BYTE by) { return Put(by); }
  CArchive& operator<<(char ch) { return Put(static_cast<BYTE>(ch)); }
  CArchive& operator<<(signed char ch) { return Put(static_cast<BYTE>(ch)); }
  CArchive& operator<<(bool b) { return Put(static_cast<BYTE>(b ? 1 : 0)); }
  CArchive& operator<<(WORD w) { return Put(w); }
  CArchive& operator<<(short n) { return Put(static_cast<WORD>(n)); }
  CArchive& operator<<(WCHAR ch) { return Put(static_cast<WORD>(ch)); }
  CArchive& operator<<(LONG l) { return Put(static_cast<DWORD>(l)); }  // also int
  CArchive& operator<<(DWORD dw) { return Put(dw); }                   // also UINT
  CArchive& operator<<(LONGLONG n) { return Put(static_cast<ULONGLONG>(n)); }
  CArchive& operator<<(ULONGLONG n) { return Put(n); }
  CArchive& operator<<(long long n) { return Put(static_cast<ULONGLONG>(n)); }
  CArchive& operator<<(unsigned long long n) { return Put(static_cast<ULONGLONG>(n)); }
  CArchive& operator<<(float f);
  CArchive& operator<<(double d);

  CArchive& operator>>(BYTE& by) { return Get(by); }
  CArchive& operator>>(char& ch) { return GetAs<BYTE>(ch); }
  CArchive& operator>>(signed char& ch) { return GetAs<BYTE>(ch); }
  CArchive& operator>>(bool& b);
  CArchive& operator>>(WORD& w) { return Get(w); }
  CArchive& operator>>(short& n) { return GetAs<WORD>(n); }
  CArchive& operator>>(WCHAR& ch) { return GetAs<WORD>(ch); }
  CArchive& operator>>(LONG& l) { return GetAs<DWORD>(l); }
  CArchive& operator>>(DWORD& dw) { return Get(dw); }
  CArchive& operator>>(LONGLONG& n) { return GetAs<ULONGLONG>(n); }
  CArchive& operator>>(ULONGLONG& n) { return Get(n); }
  CArchive& operator>>(long long& n) { return GetAs<ULONGLONG>(n); }
  CArchive& operator>>(unsigned long long& n) { return GetAs<ULONGLONG>(n); }
  CArchive& operator>>(float& f);
  CArchive& operator>>(double& d);

  // Strings in the class library's form; text of the other width is converted through the
  // ANSI code page on loading.
  void WriteStringData(const std::u16string& text);
  void WriteStringData(const std::string& text);
  void ReadStringData(std::u16string& text);
  void ReadStringData(std::string& text);

  CDocument* m_pDocument = nullptr;
  CString m_strFileName;

 private:
  template <class T>
  CArchive& Put(T value) {
    BYTE bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(static_cast<ULONGLONG>(value) >> (8 * i));
    Write(bytes, sizeof(T));
    return *this;
  }
  template <class T>
  CArchive& Get(T& value) {
    BYTE bytes[sizeof(T)];
    ReadExact(bytes, sizeof(T));
    ULONGLONG v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= ULONGLONG(bytes[i]) << (8 * i);
    value = static_cast<T>(v);
    return *this;
  }
  template <class Stored, class T>
  CArchive& GetAs(T& value) {
    Stored s{};
    Get(s);
    value = static_cast<T>(s);
    return *this;
  }
  // Reads exactly n bytes or throws endOfFile.
  void ReadExact(void* p, std::size_t n);
  // Makes at least n unread bytes available when the file has them; answers how many there are.
  std::size_t Fill(std::size_t n);
  void CheckLoading() const;
  void CheckStoring() const;
  std::size_t ReadStringLength(int& charSize);
  // The characters of a stored string (in slices, so that a bad length claims memory only as far
  // as the data goes) into `wide` or `narrow`; true when they were wide.
  bool ReadStringChars(std::u16string& wide, std::string& narrow);
  void WriteStringLength(std::size_t length, bool wide);
  DWORD NextMapIndex();
  // Writes the tag of a class or object stored before (a word, or 0x7FFF and a double word);
  // false when it was not.
  bool WriteKnownTag(const void* p, bool isClass);

 protected:
  // Loading: every class and object read so far, by map index. Objects the archive created stay
  // the caller's; an object whose own loading failed was freed and its entry cleared.
  struct LoadEntry {
    CObject* object;       // null for a class entry
    CRuntimeClass* klass;  // the class (of the object, for an object entry)
    UINT schema;
  };

 private:

  CFile* m_pFile;
  UINT m_nMode;
  std::size_t m_nBufSize;
  std::vector<BYTE> m_buf;  // storing: bytes not yet written; loading: bytes read ahead
  std::size_t m_cur = 0;    // loading: the next unread byte of m_buf
  UINT m_nObjectSchema = static_cast<UINT>(-1);
  DWORD m_nMapCount = 1;  // index 0 is the null object
  std::unordered_map<const void*, DWORD> m_storeMap;

 protected:
  std::vector<LoadEntry> m_loadArray;
};

CArchive& operator<<(CArchive& ar, const CObject* pOb);
CArchive& operator>>(CArchive& ar, CObject*& pOb);
CArchive& operator>>(CArchive& ar, const CObject*& pOb);
template <class Ch>
CArchive& operator<<(CArchive& ar, const CStringT<Ch>& s) {
  ar.WriteStringData(s.Str());
  return ar;
}
template <class Ch>
CArchive& operator>>(CArchive& ar, CStringT<Ch>& s) {
  std::basic_string<Ch> text;
  ar.ReadStringData(text);
  s = CStringT<Ch>(text);
  return ar;
}
