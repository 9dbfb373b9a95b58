// A compound file from outside holding embedded objects: every storage in it (and the root) loads
// as an object or is refused, and a loaded object draws, answers its extent and saves into a
// fresh storage without crashing or reading out of bounds.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "com/oleobj.h"
#include "testing/scoped_root.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/utf.h"
#include "win32/scoped_gdi.h"

namespace {

// The caller keeps ownership of stg; the interfaces obtained here are released here. A refused
// load returns before anything else is acquired, so the steps below can rely on obj.
void OleLoadFuzzOne(IStorage* stg) {
  IOleObject* obj = nullptr;
  if (FAILED(OleLoad(stg, IID_IOleObject, nullptr, reinterpret_cast<void**>(&obj)))) return;
  SIZEL size{};
  obj->GetExtent(DVASPECT_CONTENT, &size);
  {
    // The inner block makes the scoped locals go in reverse order, the selection before the bitmap
    // and the bitmap before the DC, all before the save starts.
    const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
    const win32::ScopedGdiObject bmp(CreateCompatibleBitmap(dc.get(), 32, 32));
    const win32::ScopedSelectObject with_bmp(dc.get(), bmp.get());
    RECT r{0, 0, 32, 32};
    OleDraw(obj, DVASPECT_CONTENT, dc.get(), &r);
  }
  IStorage* copy = nullptr;
  // With no name given, the docfile is a temporary one that goes away on the last release.
  if (SUCCEEDED(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                                 &copy))) {
    IPersistStorage* ps = nullptr;
    if (SUCCEEDED(obj->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&ps)))) {
      // FALSE says that copy is not the storage the object was loaded from. SaveCompleted(nullptr)
      // then ends the save while the object stays with its current storage.
      if (SUCCEEDED(OleSave(ps, copy, FALSE))) ps->SaveCompleted(nullptr);
      ps->Release();
    }
    copy->Release();
  }
  obj->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::ScopedRoot root;
  const std::string path = (root.path() / "input.stg").string();
  {
    // Leaving this block closes the stream, so the bytes are on file before StgOpenStorage reads
    // them; trunc drops the tail of a longer earlier input.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::u16string name = win32::Utf8ToUtf16(path);
  IStorage* file = nullptr;
  if (FAILED(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &file))) return 0;
  OleLoadFuzzOne(file);
  IEnumSTATSTG* e = nullptr;
  if (SUCCEEDED(file->EnumElements(0, nullptr, 0, &e))) {
    STATSTG st{};
    while (e->Next(1, &st, nullptr) == S_OK) {
      IStorage* child = nullptr;
      if (st.type == STGTY_STORAGE &&
          SUCCEEDED(file->OpenStorage(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &child))) {
        OleLoadFuzzOne(child);
        child->Release();
      }
      // Next allocates a name for streams as well as storages, so it is freed on every pass, after
      // OpenStorage has used it.
      CoTaskMemFree(st.pwcsName);
    }
    e->Release();
  }
  file->Release();
  return 0;
}
