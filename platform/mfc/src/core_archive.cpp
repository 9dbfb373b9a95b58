// CArchive: buffered binary serialisation with class records and object references.
#include <algorithm>
#include <cstring>
#include <string>

#include "afx.h"
#include "win32/byte_order.h"
#include "win32/codepage.h"

namespace {

// Turns values, strings and object graphs into a byte stream on a file and back, through one
// buffer. Storing appends to m_buf and writes it out when full; loading refills it through Fill
// and consumes it at m_cur. Classes and objects share one numbering, kept in m_storeMap when
// storing and in m_loadArray when loading. Both sides must hand out numbers in the same order, or
// later references resolve to the wrong entry. An object is written in full once and afterwards by
// number.
constexpr WORD kArchiveNullTag = 0;
constexpr WORD kArchiveNewClassTag = 0xFFFF;
constexpr WORD kArchiveClassTag = 0x8000;
constexpr WORD kArchiveBigObjectTag = 0x7FFF;
constexpr DWORD kArchiveBigClassTag = 0x80000000u;
constexpr DWORD kArchiveMaxMapCount = 0x3FFFFFFEu;
constexpr WORD kArchiveMaxClassName = 64;
constexpr WORD kArchiveUnicodeMarker = 0xFFFE;
// Strings are read in slices of this many characters.
constexpr std::size_t kArchiveStringSlice = 64 * 1024;

}  // namespace

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void* /*lpBuf*/)
    : m_pFile(pFile), m_nMode(nMode), m_nBufSize(static_cast<std::size_t>(std::max(nBufSize, 128))) {
  if (!pFile) AfxThrowInvalidArgException();
  m_strFileName = pFile->GetFilePath();
  // Slot 0 stands for the null object, so real entries start at 1 and a stored reference of 0
  // reads as null.
  if (IsLoading()) m_loadArray.push_back({nullptr, nullptr, 0});
}

CArchive::~CArchive() {
  if (!m_pFile) return;
  if (!(m_nMode & bNoFlushOnDelete)) {
    try {
      Flush();
    } catch (CException* e) {
      // A destructor must not throw, so a failed last write goes unreported here; call Close to
      // learn of it.
      e->Delete();
    }
  }
  Abort();
}

UINT CArchive::GetObjectSchema() {
  const UINT schema = m_nObjectSchema;
  // Handed out once per object: a second call during the same Serialize gets -1.
  m_nObjectSchema = static_cast<UINT>(-1);
  return schema;
}

void CArchive::CheckLoading() const {
  if (!m_pFile) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
  if (IsStoring()) AfxThrowArchiveException(CArchiveException::writeOnly, m_strFileName);
}

void CArchive::CheckStoring() const {
  if (!m_pFile) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
  if (IsLoading()) AfxThrowArchiveException(CArchiveException::readOnly, m_strFileName);
}

std::size_t CArchive::Fill(std::size_t n) {
  if (m_cur > 0) {
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_cur));
    m_cur = 0;
  }
  while (m_buf.size() < n) {
    // Reads at least a full buffer: with n = 10, 4 bytes left and a 4096-byte buffer, it asks for
    // max(6, 4096). At the end of the file the loop stops short, so the caller must check the
    // count.
    const std::size_t want = std::max(n - m_buf.size(), m_nBufSize);
    const std::size_t old = m_buf.size();
    m_buf.resize(old + want);
    const UINT got = m_pFile->Read(m_buf.data() + old, static_cast<UINT>(want));
    m_buf.resize(old + got);
    if (got == 0) break;
  }
  return m_buf.size();
}

UINT CArchive::Read(void* lpBuf, UINT nMax) {
  CheckLoading();
  if (nMax == 0) return 0;
  if (!lpBuf) AfxThrowInvalidArgException();
  std::size_t avail = m_buf.size() - m_cur;
  if (avail < nMax) avail = Fill(nMax);
  const std::size_t n = std::min<std::size_t>(avail, nMax);
  std::memcpy(lpBuf, m_buf.data() + m_cur, n);
  m_cur += n;
  return static_cast<UINT>(n);
}

void CArchive::ReadExact(void* p, std::size_t n) {
  if (Read(p, static_cast<UINT>(n)) != n) AfxThrowArchiveException(CArchiveException::endOfFile, m_strFileName);
}

void CArchive::Write(const void* lpBuf, UINT nMax) {
  CheckStoring();
  if (nMax == 0) return;
  if (!lpBuf) AfxThrowInvalidArgException();
  const BYTE* p = static_cast<const BYTE*>(lpBuf);
  m_buf.insert(m_buf.end(), p, p + nMax);
  if (m_buf.size() >= m_nBufSize) {
    std::vector<BYTE> pending;
    // Emptied before the write, so if the file throws, the destructor's Flush does not write the
    // same bytes again.
    pending.swap(m_buf);
    m_pFile->Write(pending.data(), static_cast<UINT>(pending.size()));
  }
}

void CArchive::Flush() {
  if (!m_pFile) return;
  if (IsStoring()) {
    if (!m_buf.empty()) {
      std::vector<BYTE> pending;
      pending.swap(m_buf);
      m_pFile->Write(pending.data(), static_cast<UINT>(pending.size()));
    }
    m_pFile->Flush();
  } else if (m_cur < m_buf.size()) {
    // Give the bytes read ahead back to the file, so that it is positioned after the last byte
    // the archive handed out.
    m_pFile->Seek(-static_cast<LONGLONG>(m_buf.size() - m_cur), CFile::current);
    m_buf.clear();
    m_cur = 0;
  }
}

void CArchive::Close() {
  // If this throws, m_pFile stays set and the error reaches the caller, unlike in the destructor.
  // The file itself is only let go, not closed.
  Flush();
  m_pFile = nullptr;
}

void CArchive::Abort() {
  m_buf.clear();
  m_cur = 0;
  m_pFile = nullptr;
}

CArchive& CArchive::operator<<(float f) {
  DWORD bits = 0;
  // Copies the bits rather than converting the value, so 1.0f is stored as 0x3F800000.
  std::memcpy(&bits, &f, sizeof bits);
  return Put(bits);
}

CArchive& CArchive::operator<<(double d) {
  ULONGLONG bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return Put(bits);
}

CArchive& CArchive::operator>>(bool& b) {
  BYTE by = 0;
  Get(by);
  b = by != 0;
  return *this;
}

CArchive& CArchive::operator>>(float& f) {
  DWORD bits = 0;
  Get(bits);
  std::memcpy(&f, &bits, sizeof bits);
  return *this;
}

CArchive& CArchive::operator>>(double& d) {
  ULONGLONG bits = 0;
  Get(bits);
  std::memcpy(&d, &bits, sizeof bits);
  return *this;
}

// --- Strings ----------------------------------------------------------------------------------

void CArchive::WriteStringLength(std::size_t length, bool wide) {
  if (wide) {
    *this << BYTE(0xFF) << kArchiveUnicodeMarker;
  }
  // The top value of each size announces the next one: 10 is one byte, 300 is 0xFF and a WORD. A
  // length of 0xFFFE already takes the DWORD form, because as a WORD it would read as the Unicode
  // marker.
  if (length < 0xFF) {
    *this << static_cast<BYTE>(length);
  } else if (length < 0xFFFE) {
    *this << BYTE(0xFF) << static_cast<WORD>(length);
  } else if (length < 0xFFFFFFFFull) {
    *this << BYTE(0xFF) << WORD(0xFFFF) << static_cast<DWORD>(length);
  } else {
    *this << BYTE(0xFF) << WORD(0xFFFF) << DWORD(0xFFFFFFFFu) << static_cast<ULONGLONG>(length);
  }
}

std::size_t CArchive::ReadStringLength(int& charSize) {
  charSize = 1;
  BYTE by = 0;
  *this >> by;
  if (by < 0xFF) return by;
  WORD w = 0;
  *this >> w;
  if (w == kArchiveUnicodeMarker) {
    // The marker comes once, before the length proper.
    charSize = 2;
    *this >> by;
    if (by < 0xFF) return by;
    *this >> w;
    if (w == kArchiveUnicodeMarker) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
  }
  if (w < 0xFFFF) return w;
  DWORD dw = 0;
  *this >> dw;
  if (dw < 0xFFFFFFFFu) return dw;
  ULONGLONG qw = 0;
  *this >> qw;
  if (qw > 0x7FFFFFFFull) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
  return static_cast<std::size_t>(qw);
}

void CArchive::WriteStringData(const std::u16string& text) {
  WriteStringLength(text.size(), true);
  for (char16_t c : text) *this << static_cast<WORD>(c);
}

void CArchive::WriteStringData(const std::string& text) {
  WriteStringLength(text.size(), false);
  Write(text.data(), static_cast<UINT>(text.size()));
}

bool CArchive::ReadStringChars(std::u16string& wide, std::string& narrow) {
  int charSize = 1;
  std::size_t length = ReadStringLength(charSize);
  wide.clear();
  narrow.clear();
  std::vector<BYTE> slice;
  while (length > 0) {
    // Slices let a damaged length fail at the end of the file before a huge buffer is allocated.
    // 150000 characters come as 65536, 65536 and 18928.
    const std::size_t n = std::min(length, kArchiveStringSlice);
    slice.resize(n * static_cast<std::size_t>(charSize));
    ReadExact(slice.data(), slice.size());
    if (charSize == 2) {
      for (std::size_t i = 0; i < n; ++i) wide.push_back(static_cast<char16_t>(slice[2 * i] | (slice[2 * i + 1] << 8)));
    } else {
      narrow.append(reinterpret_cast<const char*>(slice.data()), n);
    }
    length -= n;
  }
  return charSize == 2;
}

void CArchive::ReadStringData(std::u16string& text) {
  std::string narrow;
  if (!ReadStringChars(text, narrow)) text = win32::MultiByteToWide(narrow, CP_ACP);
}

void CArchive::ReadStringData(std::string& text) {
  std::u16string wide;
  if (ReadStringChars(wide, text)) text = win32::WideToMultiByte(wide, CP_ACP);
}

void CArchive::WriteString(LPCWSTR lpsz) {
  if (!lpsz) return;
  // Neither a length nor a terminator is written, so text meant for ReadString must bring its own
  // newline.
  for (; *lpsz; ++lpsz) *this << static_cast<WORD>(*lpsz);
}

BOOL CArchive::ReadString(CString& rString) {
  std::u16string line;
  bool any = false;
  WORD w = 0;
  BYTE two[2];
  while (Read(two, 2) == 2) {
    any = true;
    w = win32::GetLe16(two);
    if (w == u'\n') break;
    line.push_back(static_cast<char16_t>(w));
  }
  // Nothing read at all means the end of the data; an empty line has read its newline and returns
  // TRUE with an empty string.
  if (!any) {
    rString.Empty();
    return FALSE;
  }
  if (!line.empty() && line.back() == u'\r') line.pop_back();
  rString = CString(line);
  return TRUE;
}

LPWSTR CArchive::ReadString(LPWSTR lpsz, UINT nMax) {
  // nMax includes the terminator: with 5, at most 4 characters are stored and the rest of the line
  // waits for the next call.
  if (!lpsz || nMax == 0) AfxThrowInvalidArgException();
  UINT n = 0;
  BYTE two[2];
  bool any = false;
  // Keeps the "\n" as fgetws does; stops early when the buffer is full.
  while (n + 1 < nMax && Read(two, 2) == 2) {
    any = true;
    const auto c = static_cast<WCHAR>(win32::GetLe16(two));
    lpsz[n++] = c;
    if (c == u'\n') break;
  }
  lpsz[n] = 0;
  return any ? lpsz : nullptr;
}

// --- Counts, classes and objects ----------------------------------------------------------------

DWORD_PTR CArchive::ReadCount() {
  WORD w = 0;
  *this >> w;
  if (w != 0xFFFF) return w;
  DWORD dw = 0;
  *this >> dw;
  if (dw != 0xFFFFFFFFu) return dw;
  ULONGLONG qw = 0;
  *this >> qw;
  return static_cast<DWORD_PTR>(qw);
}

void CArchive::WriteCount(DWORD_PTR dwCount) {
  // The value 0xFFFF itself goes into the DWORD form, since as a WORD it announces one: 70000
  // becomes 0xFFFF and a DWORD.
  if (dwCount < 0xFFFF) {
    *this << static_cast<WORD>(dwCount);
  } else if (dwCount < 0xFFFFFFFFu) {
    *this << WORD(0xFFFF) << static_cast<DWORD>(dwCount);
  } else {
    *this << WORD(0xFFFF) << DWORD(0xFFFFFFFFu) << static_cast<ULONGLONG>(dwCount);
  }
}

DWORD CArchive::NextMapIndex() {
  // The limit keeps each index clear of the top bit, which marks classes in the big tag.
  if (m_nMapCount >= kArchiveMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
  return m_nMapCount++;
}

void CArchive::MapObject(const CObject* pOb) {
  if (!pOb) return;
  if (IsStoring()) {
    // Numbers an object that WriteObject did not write, so that others can still refer to it. The
    // loading side must make the same call at the same point to keep the numbers in step.
    if (!m_storeMap.count(pOb)) m_storeMap[pOb] = NextMapIndex();
  } else {
    NextMapIndex();
    m_loadArray.push_back({const_cast<CObject*>(pOb), pOb->GetRuntimeClass(), 0});
  }
}

bool CArchive::WriteKnownTag(const void* p, bool isClass) {
  const auto found = m_storeMap.find(p);
  if (found == m_storeMap.end()) return false;
  const DWORD index = found->second;
  // Index 5 is 0x0005 as an object and 0x8005 as a class. From 0x7FFF on, the WORD is only an
  // escape and a DWORD carries the index, which also keeps 0xFFFF free for the new-class tag.
  if (index < kArchiveBigObjectTag) {
    *this << static_cast<WORD>(isClass ? (kArchiveClassTag | index) : index);
  } else {
    *this << kArchiveBigObjectTag << (isClass ? (kArchiveBigClassTag | index) : index);
  }
  return true;
}

void CArchive::WriteClass(const CRuntimeClass* pClassRef) {
  CheckStoring();
  if (!pClassRef) AfxThrowInvalidArgException();
  // A class that cannot be created by name could not be read back.
  if (pClassRef->m_wSchema == 0xFFFF || !pClassRef->m_pfnCreateObject) AfxThrowNotSupportedException();
  if (WriteKnownTag(pClassRef, true)) return;
  const std::size_t len = std::strlen(pClassRef->m_lpszClassName);
  if (len >= kArchiveMaxClassName) AfxThrowNotSupportedException();
  *this << kArchiveNewClassTag << static_cast<WORD>(pClassRef->m_wSchema & ~VERSIONABLE_SCHEMA)
        << static_cast<WORD>(len);
  Write(pClassRef->m_lpszClassName, static_cast<UINT>(len));
  // Numbered after its own record and before the object's number is taken, the order in which the
  // loading side fills its slots.
  m_storeMap[pClassRef] = NextMapIndex();
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* pClassRefRequested, UINT* pSchema, DWORD* pObTag) {
  CheckLoading();
  WORD wTag = 0;
  *this >> wTag;
  DWORD obTag = 0;
  if (wTag == kArchiveBigObjectTag) {
    *this >> obTag;
  } else {
    // Brings the short tag into the big form, so 0x8005 becomes 0x80000005 and the tests below
    // serve both.
    obTag = (DWORD(wTag & kArchiveClassTag) << 16) | (wTag & ~kArchiveClassTag);
  }
  if (pObTag) *pObTag = 0;

  CRuntimeClass* klass = nullptr;
  UINT schema = 0;
  // Tested first, because 0xFFFF also has the class bit set.
  if (wTag == kArchiveNewClassTag) {
    WORD storedSchema = 0, len = 0;
    *this >> storedSchema >> len;
    if (len == 0 || len >= kArchiveMaxClassName) AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    char name[kArchiveMaxClassName + 1] = {};
    ReadExact(name, len);
    klass = CRuntimeClass::FromName(name);
    if (!klass || klass->m_wSchema == 0xFFFF || !klass->m_pfnCreateObject)
      AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    // A versionable class takes any stored schema and can adapt to it through GetObjectSchema;
    // others need an exact match.
    if (!(klass->m_wSchema & VERSIONABLE_SCHEMA) && klass->m_wSchema != storedSchema)
      AfxThrowArchiveException(CArchiveException::badSchema, m_strFileName);
    schema = storedSchema;
    NextMapIndex();
    m_loadArray.push_back({nullptr, klass, schema});
  } else if (!(obTag & kArchiveBigClassTag)) {
    // An object reference (or the null object): no class record.
    if (pObTag) *pObTag = obTag;
    if (pSchema) *pSchema = static_cast<UINT>(-1);
    return nullptr;
  } else {
    const DWORD index = obTag & ~kArchiveBigClassTag;
    // A class slot has a class and no object. Slot 0, the slot of an object and a slot cleared
    // after a failed read are all refused.
    if (index == 0 || index >= m_loadArray.size() || m_loadArray[index].object || !m_loadArray[index].klass)
      AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
    klass = m_loadArray[index].klass;
    schema = m_loadArray[index].schema;
  }
  if (pClassRefRequested && !klass->IsDerivedFrom(pClassRefRequested))
    AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
  if (pSchema) *pSchema = schema;
  return klass;
}

void CArchive::SerializeClass(const CRuntimeClass* pClassRef) {
  if (IsStoring()) {
    WriteClass(pClassRef);
  } else {
    ReadClass(pClassRef);
  }
}

void CArchive::WriteObject(const CObject* pOb) {
  CheckStoring();
  if (!pOb) {
    *this << kArchiveNullTag;
    return;
  }
  if (WriteKnownTag(pOb, false)) return;
  WriteClass(pOb->GetRuntimeClass());
  // Registered before Serialize, so that an object reached again from its own members, as in a
  // cycle, is written as a reference instead of recursing without end.
  m_storeMap[pOb] = NextMapIndex();
  const_cast<CObject*>(pOb)->Serialize(*this);
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested) {
  UINT schema = 0;
  DWORD obTag = 0;
  CRuntimeClass* klass = ReadClass(pClassRefRequested, &schema, &obTag);
  if (!klass) {
    // No class means a reference: 0 is the null object, and other values must name a slot whose
    // object has been read or is being read.
    if (obTag == 0) return nullptr;
    if (obTag >= m_loadArray.size() || !m_loadArray[obTag].object)
      AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
    CObject* pOb = m_loadArray[obTag].object;
    if (pClassRefRequested && !pOb->IsKindOf(pClassRefRequested))
      AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    return pOb;
  }
  CObject* pOb = klass->CreateObject();
  if (!pOb) AfxThrowMemoryException();
  const std::size_t index = m_loadArray.size();
  NextMapIndex();
  // Entered before Serialize so that cycles find the pointer. In a fresh archive the first class
  // takes slot 1 and its object slot 2.
  m_loadArray.push_back({pOb, klass, schema});
  // Nested objects read by Serialize set their own schema, so the outer one is put back
  // afterwards.
  const UINT savedSchema = m_nObjectSchema;
  m_nObjectSchema = schema;
  try {
    pOb->Serialize(*this);
  } catch (...) {
    // Forget the half-read object before freeing it, so nothing read later can refer to it.
    m_loadArray[index] = {nullptr, nullptr, 0};
    m_nObjectSchema = savedSchema;
    delete pOb;
    throw;
  }
  m_nObjectSchema = savedSchema;
  // Later references to this object return the same pointer, so whoever frees the loaded graph
  // must delete it only once.
  return pOb;
}

CObject* AfxReadObjectFromArchive(CArchive& ar, const CRuntimeClass* pClassRefRequested) {
  return ar.ReadObject(pClassRefRequested);
}

CArchive& operator<<(CArchive& ar, const CObject* pOb) {
  ar.WriteObject(pOb);
  return ar;
}

CArchive& operator>>(CArchive& ar, CObject*& pOb) {
  // No class is asked for, so the caller must check the type before casting the pointer down.
  pOb = ar.ReadObject(nullptr);
  return ar;
}

CArchive& operator>>(CArchive& ar, const CObject*& pOb) {
  pOb = ar.ReadObject(nullptr);
  return ar;
}
