// Loads arbitrary bytes as an archive of objects (with class records, references and schemas),
// strings, collections and numbers: every input either loads or throws a CException, and
// nothing is read outside the data, leaked or freed twice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "afx.h"

namespace {

// Frees every object the archive created, whatever its class (collections read by class name
// too), once each: shared and cyclic references need no traversal.
class CFuzzArchive : public CArchive {
 public:
  using CArchive::CArchive;
  void FreeLoadedObjects() {
    for (LoadEntry& entry : m_loadArray) {
      delete entry.object;
      entry.object = nullptr;
    }
  }
};

class CFuzzNode : public CObject {
  DECLARE_SERIAL(CFuzzNode)

 public:
  void Serialize(CArchive& ar) override {
    // Loading only; the schema decides whether the tag is there.
    const UINT schema = ar.GetObjectSchema();
    ar >> m_name >> m_value >> m_pNext;
    if (schema >= 2) ar >> m_tag;
    m_children.Serialize(ar);  // objects of any class, or references
  }
  CString m_name;
  CStringA m_tag;
  LONG m_value = 0;
  CObject* m_pNext = nullptr;
  CObList m_children;
};
IMPLEMENT_SERIAL(CFuzzNode, CObject, VERSIONABLE_SCHEMA | 2)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> bytes(data, data + size);
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CFuzzArchive ar(&file, CArchive::load, 256);
  try {
    CObject* root = nullptr;
    ar >> root;
    CStringArray strings;
    strings.Serialize(ar);
    CDWordArray numbers;
    numbers.Serialize(ar);
    CMapStringToString map;
    map.Serialize(ar);
    double d = 0;
    ar >> d;
    CString line;
    while (ar.ReadString(line)) {
    }
  } catch (CException* e) {
    e->Delete();
  }
  ar.FreeLoadedObjects();
  return 0;
}
