// Embedded objects: the drawing object created, saved into a compound file (checked by olefile),
// loaded and drawn from its cached picture; an object whose class went away saved back unchanged;
// pictures as static objects; metafiles; the verb menu; streams on global memory.
#include <optional>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "com/oleobj.h"
#include "com_test_support.h"
#include "storage_test_util.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "win32/clipboard.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_snapshot.h"
#include "win32/globalmem.h"
#include "win32/menu.h"
#include "win32/scoped_gdi.h"

namespace {

using stg_test::Ref;
using stg_test::TempDir;
using stg_test::WinPath;
// Checks embedded objects from creation through saving, loading, drawing and pasting, along with
// the metafiles and memory streams they depend on. The fixture supplies a root, OLE and a
// registered drawing server; its helpers write an object into storage \"Item1\" and load it again.
// Drawing results are judged by pixels read from a Canvas, and saved files by a Python reader
// independent of the storage code. References must be let go before another reader opens a file,
// because the storages are opened with exclusive sharing.
constexpr DWORD kEmbedRw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A white 32-bpp canvas to draw objects on and read pixels from.
class Canvas {
 public:
  // The negative height makes the bitmap top-down, so row 0 is the top one and At can index the
  // pixels directly. At 32 bits per pixel the rows need no padding, so the width is also the row
  // length in array elements.
  Canvas(int w, int h) : w_(w) {
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_.reset(CreateCompatibleDC(nullptr));
    bmp_.reset(CreateDIBSection(dc_.get(), &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0));
    with_bmp_.emplace(dc_.get(), bmp_.get());
    PatBlt(dc_.get(), 0, 0, w, h, WHITENESS);
  }
  HDC dc() const { return dc_.get(); }
  HBITMAP bitmap() const { return bmp_.get(); }
  // The bitmap stores red in the high colour byte, while a COLORREF keeps it in the low one, so
  // the channels are taken apart and rebuilt: 0x00FFECA0 becomes RGB(255, 236, 160). The point
  // must lie inside the canvas, as no bounds are checked.
  COLORREF At(int x, int y) const {
    std::uint32_t v = bits_[y * w_ + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }

 private:
  int w_;
  // Ends in this order: the bitmap is selected out, deleted, then the DC.
  win32::ScopedDC dc_;
  win32::ScopedGdiObject bmp_;
  // Optional because the selection can be made only once the DC and the bitmap exist, which is in
  // the constructor's body.
  std::optional<win32::ScopedSelectObject> with_bmp_;
  // Points into the bitmap's own memory, so it is valid as long as bmp_ is and is never freed
  // separately.
  std::uint32_t* bits_ = nullptr;
};

// Each test gets its own root with the drawing server registered in it. SetUp goes from root to
// OLE to server and TearDown undoes them in reverse, so the server is unregistered while OLE and
// the root still exist.
class OleEmbed : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Exactly S_OK is required, which means OLE was not already initialised on this thread; a
    // missing OleUninitialize in an earlier test would show up here.
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_EQ(com::RegisterDrawingObjectServer(), S_OK);
  }
  void TearDown() override {
    com::UnregisterDrawingObjectServer();
    OleUninitialize();
    RootTest::TearDown();
  }

  // A new drawing object in storage "Item1" of a new compound file, saved and committed.
  void SaveDrawingObject(const std::filesystem::path& file, const std::u16string& text) {
    Ref<IStorage> root, item;
    ASSERT_EQ(StgCreateDocfile(WinPath(file).c_str(), STGM_CREATE | kEmbedRw, 0, root.put()), S_OK);
    ASSERT_EQ(root->CreateStorage(u"Item1", STGM_CREATE | kEmbedRw, 0, 0, item.put()), S_OK);
    Ref<IOleObject> obj;
    ASSERT_EQ(OleCreate(com::CLSID_DrawingObject, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, item.get(),
                        reinterpret_cast<void**>(obj.put())),
              S_OK);
    // An object made by OleCreate is running from the start, unlike one that comes from OleLoad.
    EXPECT_TRUE(OleIsRunning(obj.get()));
    SetText(obj.get(), text);
    Ref<IPersistStorage> ps;
    ASSERT_EQ(obj->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(ps.put())), S_OK);
    // TRUE says that the target is the storage the object was created in, so this is a save in
    // place and not a copy.
    ASSERT_EQ(OleSave(ps.get(), item.get(), TRUE), S_OK);
    // Passing null ends the save and lets the object keep its current storage. Only after this
    // step is the object expected to report itself as clean.
    ASSERT_EQ(ps->SaveCompleted(nullptr), S_OK);
    EXPECT_EQ(ps->IsDirty(), S_FALSE);
    // The content has just been saved, so the object is closed without a second save before the
    // root is committed.
    obj->Close(OLECLOSE_NOSAVE);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }

  // Sets the text through the object's data interface as a terminated UTF-16 block: \"Hi\" takes
  // (2 + 1) * 2 = 6 bytes.
  static void SetText(IOleObject* obj, const std::u16string& text) {
    Ref<IDataObject> data;
    ASSERT_EQ(obj->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(data.put())), S_OK);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(h);
    FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = h;
    // TRUE passes ownership of the medium to the object on success, so the block must not be freed
    // or used here afterwards.
    ASSERT_EQ(data->SetData(&fe, &m, TRUE), S_OK);
  }

  // Fills item and obj and returns the address of obj. It uses EXPECT because ASSERT works only in
  // functions returning void, so a failure does not stop the caller; callers check obj themselves
  // before using it.
  static Ref<IOleObject>* LoadItem(IStorage* root, Ref<IStorage>& item, Ref<IOleObject>& obj) {
    EXPECT_EQ(root->OpenStorage(u"Item1", nullptr, kEmbedRw, nullptr, 0, item.put()), S_OK);
    EXPECT_EQ(OleLoad(item.get(), IID_IOleObject, nullptr, reinterpret_cast<void**>(obj.put())), S_OK);
    return &obj;
  }
};

// Reads a file path from standard input and prints the items in sorted order, with the class of
// each storage. Names go through repr, so the control character that starts the cached picture's
// name appears as \\x02.
const char* const kListItems = R"PY(
import sys, olefile
ole = olefile.OleFileIO(sys.stdin.read().strip())
for e in sorted(ole.listdir(streams=True, storages=True)):
    p = "/".join(e)
    kind = "stream" if ole.get_type(p) == olefile.STGTY_STREAM else "storage " + ole.getclsid(p)
    print(repr(p), kind)
)PY";

TEST_F(OleEmbed, DrawingObjectSavesIntoItsStorageAndDrawsFromTheCacheWithoutItsServer) {
  TempDir dir;
  const auto file = dir.path() / "doc.stg";
  SaveDrawingObject(file, u"Hi");
  EXPECT_EQ(testing_support::RunPython(kListItems, file.string()),
            "'Item1' storage 5B1D7A40-7C2E-4F61-9A14-3E62D0117A01\n"
            "'Item1/\\x02OlePres000' stream\n"
            "'Item1/Contents' stream\n");

  Ref<IStorage> root, item;
  Ref<IOleObject> obj;
  ASSERT_EQ(StgOpenStorage(WinPath(file).c_str(), nullptr, kEmbedRw, nullptr, 0, root.put()), S_OK);
  LoadItem(root.get(), item, obj);
  ASSERT_TRUE(obj);
  // Loading must not start the server. Together with the same check after OleDraw, this shows that
  // the picture came from the cache.
  EXPECT_FALSE(OleIsRunning(obj.get()));
  SIZEL size{};
  EXPECT_EQ(obj->GetExtent(DVASPECT_CONTENT, &size), S_OK);
  // Extents are in hundredths of a millimetre: 5080 by 2540 is 2 by 1 inches, or 192 by 96 pixels
  // at 96 per inch, the size of the rectangle drawn below.
  EXPECT_EQ(size.cx, 5080);
  EXPECT_EQ(size.cy, 2540);

  Canvas canvas(200, 100);
  RECT r{0, 0, 192, 96};
  ASSERT_EQ(OleDraw(obj.get(), DVASPECT_CONTENT, canvas.dc(), &r), S_OK);
  EXPECT_FALSE(OleIsRunning(obj.get()));
  EXPECT_EQ(canvas.At(20, 10), RGB(255, 236, 160));  // the fill
  EXPECT_EQ(canvas.At(196, 50), RGB(255, 255, 255));  // outside the rectangle
  ASSERT_TRUE(SaveBitmapPng(canvas.bitmap(), nullptr, (dir.path() / "drawn.png").c_str()));

  // Running it and changing its text reaches the view sink and the cache.
  struct ViewSink final : IAdviseSink {
    int changes = 0;
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return com::AnswerOneInterface<IAdviseSink>(this, riid, ppv); }
    // The sink lives on the stack, so its counts are constants and Release never deletes it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    void OnViewChange(DWORD, LONG) override { ++changes; }
    void OnRename(IUnknown*) override {}
    void OnSave() override {}
    void OnClose() override {}
  } sink;
  Ref<IViewObject2> view;
  ASSERT_EQ(obj->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(view.put())), S_OK);
  ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, &sink), S_OK);
  ASSERT_EQ(OleRun(obj.get()), S_OK);
  EXPECT_TRUE(OleIsRunning(obj.get()));
  SetText(obj.get(), u"Changed");
  // At least one notice is required and not an exact number, since a single change may be
  // announced more than once.
  EXPECT_GE(sink.changes, 1);
  Ref<IPersistStorage> ps;
  ASSERT_EQ(obj->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(ps.put())), S_OK);
  EXPECT_EQ(ps->IsDirty(), S_OK);
  // The sink is a local declared after obj and so is destroyed before it. Taking the advice back
  // here keeps the object from calling a sink that no longer exists.
  view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
}

TEST_F(OleEmbed, ObjectOfAnUnregisteredClassDrawsItsPictureAndSavesBackByteEqual) {
  TempDir dir;
  const auto first = dir.path() / "first.stg", second = dir.path() / "second.stg";
  SaveDrawingObject(first, u"Kept");
  // The file was written while the server was registered; removing it now makes the load and
  // everything after it work without the class. TearDown unregisters again and does not check the
  // result.
  com::UnregisterDrawingObjectServer();

  Ref<IStorage> root, item;
  Ref<IOleObject> obj;
  ASSERT_EQ(StgOpenStorage(WinPath(first).c_str(), nullptr, kEmbedRw, nullptr, 0, root.put()), S_OK);
  LoadItem(root.get(), item, obj);
  ASSERT_TRUE(obj);
  // Running and activating need the server and must report that the class is missing, while
  // drawing below still succeeds from the stored picture.
  EXPECT_EQ(OleRun(obj.get()), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(obj->DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, nullptr), REGDB_E_CLASSNOTREG);
  Canvas canvas(200, 100);
  RECT r{0, 0, 192, 96};
  ASSERT_EQ(OleDraw(obj.get(), DVASPECT_CONTENT, canvas.dc(), &r), S_OK);
  EXPECT_EQ(canvas.At(20, 10), RGB(255, 236, 160));

  Ref<IStorage> root2, item2;
  ASSERT_EQ(StgCreateDocfile(WinPath(second).c_str(), STGM_CREATE | kEmbedRw, 0, root2.put()), S_OK);
  ASSERT_EQ(root2->CreateStorage(u"Item1", STGM_CREATE | kEmbedRw, 0, 0, item2.put()), S_OK);
  Ref<IPersistStorage> ps;
  ASSERT_EQ(obj->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(ps.put())), S_OK);
  // FALSE marks the target as a different storage from the one the object was loaded from, so
  // everything it holds has to be carried over, including data that no server can interpret here.
  ASSERT_EQ(OleSave(ps.get(), item2.get(), FALSE), S_OK);
  // Passing the new storage makes the object continue in it, so the object holds its own reference
  // to that storage until it is reset below.
  ASSERT_EQ(ps->SaveCompleted(item2.get()), S_OK);
  item2.reset();
  ASSERT_EQ(root2->Commit(STGC_DEFAULT), S_OK);
  // Objects are let go first, then the storages inside the files, then the roots, so that both
  // exclusively opened files are closed before Python reads them.
  obj.reset();
  ps.reset();
  item.reset();
  root.reset();
  root2.reset();

  // Compares the item names, the class of Item1 and the bytes of each stream. Requiring three
  // items, the storage and its two streams, keeps two equally empty files from passing as the
  // same.
  EXPECT_EQ(testing_support::RunPython(R"PY(
import sys, olefile
a, b = [olefile.OleFileIO(p) for p in sys.stdin.read().split("\n")[:2]]
la = sorted(a.listdir(streams=True, storages=True)); lb = sorted(b.listdir(streams=True, storages=True))
same = la == lb and a.getclsid("Item1") == b.getclsid("Item1") and all(
    a.openstream(e).read() == b.openstream(e).read() for e in la if a.get_type(e) == olefile.STGTY_STREAM)
print("same" if same and len(la) == 3 else "differ %r %r" % (la, lb))
)PY",
                                         first.string() + "\n" + second.string()),
            "same\n");
}

TEST_F(OleEmbed, PicturesBecomeStaticObjectsAndObjectFilesTheirObject) {
  TempDir dir;
  // A 4x2 picture: red left half, blue right half.
  Canvas src(4, 2);
  RECT left{0, 0, 2, 2}, right{2, 0, 4, 2};
  // The temporary brush lives until the end of the full statement, so it is still valid during
  // FillRect and is deleted right after it.
  FillRect(src.dc(), &left, win32::ScopedGdiObject(CreateSolidBrush(RGB(255, 0, 0))).get());
  FillRect(src.dc(), &right, win32::ScopedGdiObject(CreateSolidBrush(RGB(0, 0, 255))).get());
  const auto png = dir.path() / "pic.png";
  ASSERT_TRUE(SaveBitmapPng(src.bitmap(), nullptr, png.c_str()));

  Ref<IStorage> root, item;
  // Without a name the storage goes into a temporary file, which STGM_DELETEONRELEASE removes with
  // the last reference.
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | kEmbedRw | STGM_DELETEONRELEASE, 0, root.put()), S_OK);
  ASSERT_EQ(root->CreateStorage(u"Pic", STGM_CREATE | kEmbedRw, 0, 0, item.put()), S_OK);
  Ref<IOleObject> obj;
  ASSERT_EQ(OleCreateFromFile(CLSID_NULL, WinPath(png).c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                              item.get(), reinterpret_cast<void**>(obj.put())),
            S_OK);
  DWORD misc = 0;
  EXPECT_EQ(obj->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
  // A static object is only a picture with no server behind it, so the verb below is refused with
  // OLE_E_STATIC.
  EXPECT_EQ(misc, OLEMISC_STATIC);
  EXPECT_EQ(obj->DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, nullptr), OLE_E_STATIC);
  Canvas canvas(40, 20);
  RECT r{0, 0, 40, 20};
  ASSERT_EQ(OleDraw(obj.get(), DVASPECT_CONTENT, canvas.dc(), &r), S_OK);
  // The 4 by 2 picture is stretched ten times, so the colours meet at x = 20. The points 5 and 35
  // fall in source columns 0 and 3, well away from that edge.
  EXPECT_EQ(canvas.At(5, 10), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(35, 10), RGB(0, 0, 255));

  // Its data (a DIB) make another static object; a file that is no picture makes none.
  Ref<IDataObject> data;
  ASSERT_EQ(obj->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(data.put())), S_OK);
  // OLE_S_STATIC is a success code that differs from S_OK: the data can make a picture, but not an
  // object that can be edited.
  EXPECT_EQ(OleQueryCreateFromData(data.get()), OLE_S_STATIC);
  Ref<IStorage> item2;
  ASSERT_EQ(root->CreateStorage(u"Copy", STGM_CREATE | kEmbedRw, 0, 0, item2.put()), S_OK);
  Ref<IOleObject> copy;
  ASSERT_EQ(OleCreateFromData(data.get(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, item2.get(),
                              reinterpret_cast<void**>(copy.put())),
            S_OK);
  CLSID clsid{};
  copy->GetUserClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_StaticDib);

  // The cache of the copy: its one picture replaced through IOleCache, then dropped.
  Ref<IOleCache> cache;
  ASSERT_EQ(copy->QueryInterface(IID_IOleCache, reinterpret_cast<void**>(cache.put())), S_OK);
  FORMATETC dibFe{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  DWORD connection = 0;
  // The copy already caches this format, so no second entry is made and connection receives the
  // number of the existing one, which the Uncache calls below use.
  EXPECT_EQ(cache->Cache(&dibFe, 0, &connection), CACHE_S_SAMECACHE);
  FORMATETC textFe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  DWORD none2 = 0;
  EXPECT_EQ(cache->Cache(&textFe, 0, &none2), DV_E_FORMATETC);
  // A header and one 32-bit pixel, which is the smallest bitmap that can show that the picture was
  // replaced.
  const std::size_t dibSize = sizeof(BITMAPINFOHEADER) + 4;
  STGMEDIUM green{};
  green.tymed = TYMED_HGLOBAL;
  green.hGlobal = GlobalAlloc(GMEM_MOVEABLE, dibSize);
  auto* dib = static_cast<BYTE*>(GlobalLock(green.hGlobal));
  BITMAPINFOHEADER bih{sizeof bih, 1, 1, 1, 32, BI_RGB, 4, 0, 0, 0, 0};
  std::memcpy(dib, &bih, sizeof bih);
  // Stored low byte first as blue 0, green 255, red 0, so this value is pure green, as the pixel
  // check after drawing confirms.
  const std::uint32_t px = 0x00FF00;
  std::memcpy(dib + sizeof bih, &px, 4);
  GlobalUnlock(green.hGlobal);
  // TRUE gives the block to the cache, so the test does not free it.
  ASSERT_EQ(cache->SetData(&dibFe, &green, TRUE), S_OK);
  Canvas canvas3(10, 10);
  RECT small{0, 0, 10, 10};
  ASSERT_EQ(OleDraw(copy.get(), DVASPECT_CONTENT, canvas3.dc(), &small), S_OK);
  EXPECT_EQ(canvas3.At(5, 5), RGB(0, 255, 0));
  ASSERT_EQ(cache->Uncache(connection), S_OK);
  // With its one cached picture gone, a static object has nothing left to draw from, and a second
  // Uncache of the same number finds no entry.
  EXPECT_EQ(OleDraw(copy.get(), DVASPECT_CONTENT, canvas3.dc(), &small), OLE_E_BLANK);
  EXPECT_EQ(cache->Uncache(connection), OLE_E_NOCONNECTION);

  // A compound file holding an object embeds as that object; one without a class is refused.
  const auto saved = dir.path() / "object.stg";
  {
    Ref<IStorage> file;
    ASSERT_EQ(StgCreateDocfile(WinPath(saved).c_str(), STGM_CREATE | kEmbedRw, 0, file.put()), S_OK);
    Ref<IOleObject> original;
    // The object is created directly in the file's root storage, so the compound file as a whole
    // is the object and its root carries the class. The enclosing block releases all references
    // before the file is opened again.
    ASSERT_EQ(OleCreate(com::CLSID_DrawingObject, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, file.get(),
                        reinterpret_cast<void**>(original.put())),
              S_OK);
    Ref<IPersistStorage> ps;
    ASSERT_EQ(original->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(ps.put())), S_OK);
    ASSERT_EQ(OleSave(ps.get(), file.get(), TRUE), S_OK);
    ps->SaveCompleted(nullptr);
    original->Close(OLECLOSE_NOSAVE);
  }
  Ref<IStorage> item4;
  ASSERT_EQ(root->CreateStorage(u"FromFile", STGM_CREATE | kEmbedRw, 0, 0, item4.put()), S_OK);
  Ref<IOleObject> embedded;
  ASSERT_EQ(OleCreateFromFile(CLSID_NULL, WinPath(saved).c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                              item4.get(), reinterpret_cast<void**>(embedded.put())),
            S_OK);
  embedded->GetUserClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  Canvas canvas4(40, 20);
  ASSERT_EQ(OleDraw(embedded.get(), DVASPECT_CONTENT, canvas4.dc(), &r), S_OK);
  EXPECT_EQ(canvas4.At(6, 16), RGB(255, 236, 160));
  const auto classless = dir.path() / "classless.stg";
  {
    Ref<IStorage> file;
    // The file is created and closed at once, without a class being written, which leaves a
    // compound file that OleCreateFromFile cannot match to an object.
    ASSERT_EQ(StgCreateDocfile(WinPath(classless).c_str(), STGM_CREATE | kEmbedRw, 0, file.put()), S_OK);
  }

  const auto text = dir.path() / "note.txt";
  stg_test::WriteAll(text, {'h', 'i'});
  Ref<IStorage> item3;
  ASSERT_EQ(root->CreateStorage(u"Text", STGM_CREATE | kEmbedRw, 0, 0, item3.put()), S_OK);
  void* none = nullptr;
  EXPECT_EQ(OleCreateFromFile(CLSID_NULL, WinPath(text).c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                              item3.get(), &none),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(OleCreateFromFile(CLSID_NULL, WinPath(classless).c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                              item3.get(), &none),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(OleCreateFromFile(CLSID_NULL, WinPath(dir.path() / "gone.png").c_str(), IID_IOleObject, OLERENDER_DRAW,
                              nullptr, nullptr, item3.get(), &none),
            STG_E_FILENOTFOUND);
  // The pointer must still be null after the three refusals, so a caller never receives an object
  // together with an error.
  EXPECT_EQ(none, nullptr);
}

// Copies a drawing object as the clipboard would and pastes it into a second storage. The
// clipboard data have to offer the object's storage, a picture and a descriptor, although the
// object was never explicitly saved by the test.
TEST_F(OleEmbed, ClipboardDataOfAnObjectCarryItsStorageAndPictures) {
  Ref<IStorage> root, item, item2;
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | kEmbedRw | STGM_DELETEONRELEASE, 0, root.put()), S_OK);
  ASSERT_EQ(root->CreateStorage(u"A", STGM_CREATE | kEmbedRw, 0, 0, item.put()), S_OK);
  Ref<IOleObject> obj;
  ASSERT_EQ(OleCreate(com::CLSID_DrawingObject, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, item.get(),
                      reinterpret_cast<void**>(obj.put())),
            S_OK);
  SetText(obj.get(), u"Copied");
  Ref<IDataObject> clip;
  ASSERT_EQ(obj->GetClipboardData(0, clip.put()), S_OK);
  // Plain S_OK, unlike the OLE_S_STATIC that a bare picture gives, means that a real embedded
  // object can be made from these data.
  EXPECT_EQ(OleQueryCreateFromData(clip.get()), S_OK);
  FORMATETC dibFe{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(clip->QueryGetData(&dibFe), S_OK);
  FORMATETC odFe{com::ObjectDescriptorFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM od{};
  ASSERT_EQ(clip->GetData(&odFe, &od), S_OK);
  const auto* desc = static_cast<const OBJECTDESCRIPTOR*>(GlobalLock(od.hGlobal));
  EXPECT_EQ(desc->clsid, com::CLSID_DrawingObject);
  EXPECT_EQ(desc->sizel.cx, 5080);
  EXPECT_EQ(desc->sizel.cy, 2540);
  // The descriptor stores its names behind the structure and refers to them by byte offset from
  // its own start, hence the cast to BYTE before the offset is added.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(desc) + desc->dwFullUserTypeName)),
            u"Veldra Drawing Object");
  GlobalUnlock(od.hGlobal);
  ReleaseStgMedium(&od);
  ASSERT_EQ(root->CreateStorage(u"B", STGM_CREATE | kEmbedRw, 0, 0, item2.put()), S_OK);
  Ref<IOleObject> pasted;
  ASSERT_EQ(OleCreateFromData(clip.get(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, item2.get(),
                              reinterpret_cast<void**>(pasted.put())),
            S_OK);
  CLSID clsid{};
  pasted->GetUserClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  // The text comes from the running server and not from the cached picture, so finding \"Copied\"
  // below shows that the object's own content was pasted too.
  ASSERT_EQ(OleRun(pasted.get()), S_OK);
  Ref<IDataObject> data;
  ASSERT_EQ(pasted->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(data.put())), S_OK);
  FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  ASSERT_EQ(data->GetData(&fe, &m), S_OK);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(m.hGlobal))), u"Copied");
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  pasted->Close(OLECLOSE_NOSAVE);
  obj->Close(OLECLOSE_NOSAVE);
}

TEST_F(OleEmbed, VerbMenuListsTheRegisteredVerbsOrAGreyObjectItem) {
  Ref<IStorage> root, item;
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | kEmbedRw | STGM_DELETEONRELEASE, 0, root.put()), S_OK);
  ASSERT_EQ(root->CreateStorage(u"A", STGM_CREATE | kEmbedRw, 0, 0, item.put()), S_OK);
  Ref<IOleObject> obj;
  ASSERT_EQ(OleCreate(com::CLSID_DrawingObject, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, item.get(),
                      reinterpret_cast<void**>(obj.put())),
            S_OK);
  LPOLESTR type = nullptr;
  ASSERT_EQ(OleRegGetUserType(com::CLSID_DrawingObject, USERCLASSTYPE_SHORT, &type), S_OK);
  EXPECT_EQ(std::u16string(type), u"Drawing");
  // OleRegGetUserType allocates the string with the COM task allocator, and the caller has to free
  // it there.
  CoTaskMemFree(type);

  HMENU menu = CreatePopupMenu();
  // The verb entry is written over the item at position 0, so the menu needs one to start with;
  // the count of 1 checked at the end shows that it was replaced and not added to.
  AppendMenuW(menu, MF_STRING, 1, u"Placeholder");
  HMENU popup = nullptr;
  // The range from 100 to 199 is reserved for verb commands, and the first verb gets the lowest
  // number, 100. With two verbs the object's item opens a submenu, returned in popup.
  ASSERT_TRUE(OleUIAddVerbMenuW(obj.get(), nullptr, menu, 0, 100, 199, FALSE, 0, &popup));
  ASSERT_NE(popup, nullptr);
  WCHAR text[64];
  GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::u16string(text), u"Drawing &Object");
  ASSERT_EQ(GetMenuItemCount(popup), 2);
  EXPECT_EQ(GetMenuItemID(popup, 0), 100u);
  GetMenuStringW(popup, 1, text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::u16string(text), u"&Open");

  // Without an object the call returns false, clears the popup pointer and leaves a single grey
  // item, so no old verb can still be chosen.
  EXPECT_FALSE(OleUIAddVerbMenuW(nullptr, nullptr, menu, 0, 100, 199, FALSE, 0, &popup));
  EXPECT_EQ(popup, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
  // Destroying a menu also destroys the submenus attached to it, so the verb popup needs no call
  // of its own.
  DestroyMenu(menu);
  obj->Close(OLECLOSE_NOSAVE);
}

TEST(OleMetafile, RecordingPlaysBackStretchedAndItsBytesReadBack) {
  RECT frame{0, 0, 2540, 1270};  // 1 x 0.5 inch: 96 x 48 pixels
  HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  ASSERT_NE(rec, nullptr);
  // Only the right half, x from 48 up to 96, is painted, so playback can show both that the
  // position scales and that the unpainted half is left alone.
  RECT half{48, 0, 96, 48};
  FillRect(rec, &half, win32::ScopedGdiObject(CreateSolidBrush(RGB(0, 128, 0))).get());
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  ASSERT_NE(emf, nullptr);
  // The call without a buffer returns the size needed, and the second call must then fill exactly
  // that many bytes.
  UINT n = GetEnhMetaFileBits(emf, 0, nullptr);
  std::vector<BYTE> bytes(n);
  ASSERT_EQ(GetEnhMetaFileBits(emf, n, bytes.data()), n);
  // Pillow reads the header as an enhanced metafile's (its size is the inclusive bounds').
  TempDir dir;
  stg_test::WriteAll(dir.path() / "pic.emf", bytes);
  EXPECT_EQ(testing_support::RunPython("import sys\nfrom PIL import Image\nim = Image.open(sys.stdin.read().strip())\n"
                                       "print(im.format, im.size)\n",
                                       (dir.path() / "pic.emf").string()),
            "WMF (95, 47)\n");
  HENHMETAFILE back = SetEnhMetaFileBits(n, bytes.data());
  ASSERT_NE(back, nullptr);
  std::vector<BYTE> again(GetEnhMetaFileBits(back, 0, nullptr));
  GetEnhMetaFileBits(back, static_cast<UINT>(again.size()), again.data());
  EXPECT_EQ(again, bytes);
  ENHMETAHEADER h{};
  ASSERT_TRUE(GetEnhMetaFileHeader(back, sizeof h, &h));
  EXPECT_EQ(h.rclFrame.right, 2540);
  // The bounds are inclusive, so a picture 96 pixels wide ends at 95.
  EXPECT_EQ(h.rclBounds.right, 95);

  Canvas canvas(20, 10);
  RECT r{0, 0, 20, 10};
  ASSERT_TRUE(PlayEnhMetaFile(canvas.dc(), back, &r));
  EXPECT_EQ(canvas.At(2, 5), RGB(255, 255, 255));
  // Stretched from 96 to 20 pixels the painted half starts at x = 10, so 17 is green and 2 keeps
  // the canvas's white.
  EXPECT_EQ(canvas.At(17, 5), RGB(0, 128, 0));

  // As a Windows metafile and back, the picture stays.
  std::vector<BYTE> wmf(GetWinMetaFileBits(emf, 0, nullptr, MM_ANISOTROPIC, nullptr));
  GetWinMetaFileBits(emf, static_cast<UINT>(wmf.size()), wmf.data(), MM_ANISOTROPIC, nullptr);
  // The Windows metafile bits do not state the picture's size here, so the original 2540 by 1270
  // is supplied for the conversion back.
  METAFILEPICT mfp{MM_ANISOTROPIC, 2540, 1270, nullptr};
  HENHMETAFILE fromWmf = SetWinMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data(), nullptr, &mfp);
  ASSERT_NE(fromWmf, nullptr);
  Canvas canvas2(20, 10);
  ASSERT_TRUE(PlayEnhMetaFile(canvas2.dc(), fromWmf, &r));
  EXPECT_EQ(canvas2.At(17, 5), RGB(0, 128, 0));

  // Metafile media copy into handles of their own, and releasing frees them.
  STGMEDIUM m{};
  m.tymed = TYMED_ENHMF;
  // The medium gets a copy because releasing it deletes its metafile, while emf is needed until
  // the end of the test.
  m.hEnhMetaFile = CopyEnhMetaFileW(emf, nullptr);
  STGMEDIUM copy{};
  ASSERT_EQ(com::CopyStgMedium(m, &copy), S_OK);
  EXPECT_NE(copy.hEnhMetaFile, m.hEnhMetaFile);
  HANDLE released = m.hEnhMetaFile;
  ReleaseStgMedium(&m);
  // Deleting the remembered handle must fail, which shows that ReleaseStgMedium already freed it.
  // The copy still reports its full size of n bytes.
  EXPECT_FALSE(DeleteEnhMetaFile(static_cast<HENHMETAFILE>(released)));
  EXPECT_EQ(GetEnhMetaFileBits(static_cast<HENHMETAFILE>(copy.hEnhMetaFile), 0, nullptr), n);
  ReleaseStgMedium(&copy);
  STGMEDIUM pict{};
  pict.tymed = TYMED_MFPICT;
  // This kind of medium has two levels, a memory block whose structure holds a metafile handle. A
  // copy has to duplicate both, and releasing it has to free both.
  pict.hMetaFilePict = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  *static_cast<METAFILEPICT*>(GlobalLock(pict.hMetaFilePict)) = {MM_ANISOTROPIC, 2540, 1270,
                                                                 SetMetaFileBitsEx(static_cast<UINT>(wmf.size()), wmf.data())};
  GlobalUnlock(pict.hMetaFilePict);
  STGMEDIUM pictCopy{};
  ASSERT_EQ(com::CopyStgMedium(pict, &pictCopy), S_OK);
  const auto* copied = static_cast<const METAFILEPICT*>(GlobalLock(pictCopy.hMetaFilePict));
  EXPECT_EQ(copied->xExt, 2540);
  // The size is read through the copy's own metafile handle, so the inner picture must have come
  // across with the outer block.
  EXPECT_EQ(GetMetaFileBitsEx(copied->hMF, 0, nullptr), wmf.size());
  GlobalUnlock(pictCopy.hMetaFilePict);
  ReleaseStgMedium(&pict);
  ReleaseStgMedium(&pictCopy);

  // Truncated or foreign bytes are refused.
  EXPECT_EQ(SetEnhMetaFileBits(n - 30, bytes.data()), nullptr);
  EXPECT_EQ(SetEnhMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data()), nullptr);
  EXPECT_EQ(SetMetaFileBitsEx(n, bytes.data()), nullptr);
  EXPECT_FALSE(DeleteEnhMetaFile(nullptr));
  DeleteEnhMetaFile(emf);
  DeleteEnhMetaFile(back);
  DeleteEnhMetaFile(fromWmf);
}

TEST(OleHGlobalStream, WritesGrowTheBlockThatTheStreamHandsOut) {
  IStream* stm = nullptr;
  // TRUE ties the memory block to the stream, so the final Release frees it and the handle
  // obtained below must not be freed by the test.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stm), S_OK);
  std::string text(1000, 'x');
  ULONG n = 0;
  ASSERT_EQ(stm->Write(text.data(), 1000, &n), S_OK);
  LARGE_INTEGER zero{};
  // Writing leaves the position at 1000, so without going back to the start the read would find
  // nothing.
  stm->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buf[1200];
  // Asking for more than is there is no error: the call returns S_OK and n tells that 1000 of the
  // 1200 bytes were filled.
  ASSERT_EQ(stm->Read(buf, 1200, &n), S_OK);
  EXPECT_EQ(n, 1000u);
  HGLOBAL h = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stm, &h), S_OK);
  // The block may be larger than the data, since memory can be allocated in bigger steps, so only
  // a lower limit is checked.
  EXPECT_GE(GlobalSize(h), 1000u);
  EXPECT_EQ(static_cast<const char*>(GlobalLock(h))[999], 'x');
  GlobalUnlock(h);
  stm->Release();
}

}  // namespace
