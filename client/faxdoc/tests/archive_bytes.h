// An object's archive record as bytes, and the archive error of reading bytes into an object.
#pragma once

#include <vector>

#include "afx.h"

inline std::vector<BYTE> StoreBytes(CObject& object) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    object.Serialize(ar);
    ar.Close();
  }
  std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
  file.SeekToBegin();
  file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}

// The archive exception's cause; -1 when the read succeeded.
inline int LoadCause(CObject& object, std::vector<BYTE> bytes) {
  CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&f, CArchive::load);
  try {
    object.Serialize(ar);
  } catch (CArchiveException* e) {
    const int c = e->m_cause;
    e->Delete();
    return c;
  }
  return -1;
}
