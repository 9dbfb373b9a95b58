// The OLE clipboard: a data object put there is read back through the window system's clipboard
// and through OleGetClipboard; flushing, replacement and failures leave nothing held.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "com/ole2.h"
#include "ole_test_objects.h"
#include "win32/clipboard.h"

namespace {

using ole_test::BytesData;

// Checks how OLE data objects live on the clipboard, and how storage media and drop effects are
// handled. The fixture starts each test with a reset clipboard and an initialised OLE, and records
// the number of live data objects so that TearDown can detect a leaked reference. The tests put a
// BytesData there, read it back with plain clipboard calls or an OLE reader, and compare bytes and
// object counts. The OleMedium tests need no clipboard and run without the fixture.
class OleClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetClipboard();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    objects_ = BytesData::Live();
    format_ = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"VeldraOleTestBytes"));
    ASSERT_GE(format_, 0xC000);
  }
  void TearDown() override {
    // The clipboard is emptied before OLE shuts down, because the last OleUninitialize would
    // otherwise render what is still promised. The live count can be compared only after both have
    // dropped their references.
    OleSetClipboard(nullptr);
    OleUninitialize();
    EXPECT_EQ(BytesData::Live(), objects_) << "a data object was not released";
    win32::ResetClipboard();
  }

  // What a plain clipboard reader gets for `format`.
  static std::string ReadWin32(UINT format) {
    if (!OpenClipboard(nullptr)) return "<cannot open>";
    HANDLE h = GetClipboardData(format);
    // The handle stays the clipboard's property, so its bytes are copied before the clipboard is
    // closed and nothing is freed here.
    std::string s = h ? ole_test::BytesOfGlobal(h) : "<none>";
    CloseClipboard();
    return s;
  }

  int objects_ = 0;
  CLIPFORMAT format_ = 0;
};

TEST_F(OleClipboard, PlainReadersSeeTheFormatsAndTheFileList) {
  auto* data = new BytesData;
  // The explicit length of 7 keeps the zero byte inside the value, so a reader that stopped at the
  // first zero would return just three bytes and fail the test.
  data->formats[format_] = std::string("obj\0ect", 7);
  HGLOBAL drop = ole_test::MakeFileDrop({u"C:\\Mail\\a.txt", u"C:\\Mail\\b.tif"});
  data->formats[CF_HDROP] = ole_test::BytesOfGlobal(drop);
  GlobalFree(drop);
  ASSERT_EQ(OleSetClipboard(data), S_OK);
  EXPECT_EQ(OleIsCurrentClipboard(data), S_OK);
  EXPECT_EQ(data->gets, 0) << "formats are rendered when asked, not before";

  EXPECT_TRUE(IsClipboardFormatAvailable(format_));
  EXPECT_EQ(ReadWin32(format_), std::string("obj\0ect", 7));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HDROP files = GetClipboardData(CF_HDROP);
  ASSERT_NE(files, nullptr);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  ASSERT_EQ(DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0), 2u);
  char16_t name[MAX_PATH];
  ASSERT_GT(DragQueryFileW(files, 1, name, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(name), u"C:\\Mail\\b.tif");
  CloseClipboard();

  // A reader from OleGetClipboard lists and gives the same data.
  IDataObject* reader = nullptr;
  ASSERT_EQ(OleGetClipboard(&reader), S_OK);
  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(reader->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  std::vector<CLIPFORMAT> listed;
  FORMATETC fe{};
  while (formats->Next(1, &fe, nullptr) == S_OK) listed.push_back(fe.cfFormat);
  formats->Release();
  EXPECT_NE(std::find(listed.begin(), listed.end(), format_), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), CF_HDROP), listed.end());
  FORMATETC want{format_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  ASSERT_EQ(reader->GetData(&want, &m), S_OK);
  EXPECT_EQ(ole_test::BytesOfGlobal(m.hGlobal), std::string("obj\0ect", 7));
  ReleaseStgMedium(&m);
  FORMATETC absent{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // Asking for a format the object never offered must fail the same way in the query and in the
  // fetch, so a caller can rely on either.
  EXPECT_EQ(reader->QueryGetData(&absent), DV_E_FORMATETC);
  EXPECT_EQ(reader->GetData(&absent, &m), DV_E_FORMATETC);
  reader->Release();
  data->Release();
}

// Flushing must turn promised formats into stored bytes before it releases the object. The live
// count falls from objects_ + 1 to objects_, yet both formats can still be read afterwards.
TEST_F(OleClipboard, FlushKeepsTheDataAndLetsGoOfTheObject) {
  auto* data = new BytesData;
  data->formats[format_] = "kept";
  data->formats[CF_TEXT] = std::string("text\0", 5);
  ASSERT_EQ(OleSetClipboard(data), S_OK);
  data->Release();  // the clipboard holds the only reference now
  EXPECT_EQ(BytesData::Live(), objects_ + 1);
  ASSERT_EQ(OleFlushClipboard(), S_OK);
  EXPECT_EQ(BytesData::Live(), objects_);
  EXPECT_EQ(ReadWin32(format_), "kept");
  EXPECT_EQ(ReadWin32(CF_TEXT), std::string("text\0", 5));
}

TEST_F(OleClipboard, AnotherWriterOrUninitialisingReleasesTheObject) {
  auto* data = new BytesData;
  data->formats[format_] = "first";
  ASSERT_EQ(OleSetClipboard(data), S_OK);
  data->Release();
  // Another program empties the clipboard and puts its own text there.
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  // A successful SetClipboardData takes over the memory block, so the test does not free it.
  SetClipboardData(CF_TEXT, ole_test::GlobalFromBytes(std::string("x\0", 2)));
  CloseClipboard();
  EXPECT_EQ(BytesData::Live(), objects_);
  EXPECT_FALSE(IsClipboardFormatAvailable(format_));

  // The last OleUninitialize of the thread renders what is still promised.
  data = new BytesData;
  data->formats[format_] = "second";
  ASSERT_EQ(OleSetClipboard(data), S_OK);
  data->Release();
  OleUninitialize();
  EXPECT_EQ(BytesData::Live(), objects_);
  EXPECT_EQ(ReadWin32(format_), "second");
  // This balances the OleUninitialize above, since TearDown will uninitialise once more.
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
}

TEST_F(OleClipboard, FailuresLeaveTheClipboardAsItWas) {
  auto* data = new BytesData;
  data->formats[format_] = "before";
  ASSERT_EQ(OleSetClipboard(data), S_OK);
  data->Release();

  auto* broken = new BytesData;
  broken->formats[format_] = "after";
  // The new object fails while its formats are being listed, which must happen before the old
  // contents are given up: the later read still finds \"before\".
  broken->failEnum = true;
  EXPECT_EQ(OleSetClipboard(broken), E_OUTOFMEMORY);
  EXPECT_EQ(OleIsCurrentClipboard(broken), S_FALSE);
  EXPECT_EQ(ReadWin32(format_), "before");
  broken->Release();

  // A clipboard held open by someone else cannot be set.
  std::thread holder([] { OpenClipboard(nullptr); });
  // The thread ends without closing the clipboard, so it is still held when the next call tries to
  // open it. ResetClipboard below clears that state for the rest of the test.
  holder.join();
  auto* late = new BytesData;
  EXPECT_EQ(OleSetClipboard(late), CLIPBRD_E_CANT_OPEN);
  late->Release();
  win32::ResetClipboard();

  // Without OleInitialize the thread has no OLE clipboard.
  std::thread other([] {
    auto* d = new BytesData;
    EXPECT_EQ(OleSetClipboard(d), CO_E_NOTINITIALIZED);
    // The pointer starts out non-null so that the check below proves the failing call cleared it.
    // The object itself is still released through d.
    IDataObject* reader = d;
    EXPECT_EQ(OleGetClipboard(&reader), CO_E_NOTINITIALIZED);
    EXPECT_EQ(reader, nullptr);
    d->Release();
  });
  other.join();
}

TEST(OleMedium, ReleaseFreesWhatTheMediumOwnsOrOnlyReleasesItsOwner) {
  auto* owner = new BytesData;
  // The count is taken with the owner already alive, which is why the test ends at live - 1.
  const int live = BytesData::Live();
  HGLOBAL block = ole_test::GlobalFromBytes("abc");
  STGMEDIUM lent{};
  lent.tymed = TYMED_HGLOBAL;
  lent.hGlobal = block;
  lent.pUnkForRelease = owner;
  // This second reference is the one the medium gives back: the count goes from 2 to 1, and the
  // block is left alone because a medium with pUnkForRelease does not own its handle.
  owner->AddRef();
  ReleaseStgMedium(&lent);
  EXPECT_EQ(owner->Refs(), 1u);
  EXPECT_EQ(ole_test::BytesOfGlobal(block), "abc") << "the owner's block must stay";
  EXPECT_EQ(lent.tymed, TYMED_NULL);

  STGMEDIUM own{};
  own.tymed = TYMED_HGLOBAL;
  own.hGlobal = block;
  STGMEDIUM copy{};
  ASSERT_EQ(com::CopyStgMedium(own, &copy), S_OK);
  EXPECT_NE(copy.hGlobal, block);
  EXPECT_EQ(ole_test::BytesOfGlobal(copy.hGlobal), "abc");
  ReleaseStgMedium(&copy);
  GlobalFree(block);
  owner->Release();
  EXPECT_EQ(BytesData::Live(), live - 1);
}

// With no keys held, move is preferred over copy, and copy over link. Ctrl selects copy, Shift
// move and both together link. An effect outside the allowed set becomes none, but the scroll bit
// passes through even when no operation remains.
TEST(OleMedium, EffectFilterFollowsTheKeys) {
  struct Case {
    DROPEFFECT effect, allowed;
    DWORD keys;
    DROPEFFECT expected;
  } cases[] = {
      {DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE, 0, DROPEFFECT_MOVE},
      {DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE, MK_CONTROL, DROPEFFECT_COPY},
      {7, 7, MK_CONTROL | MK_SHIFT, DROPEFFECT_LINK},
      {7, 7, MK_SHIFT, DROPEFFECT_MOVE},
      {DROPEFFECT_MOVE, DROPEFFECT_COPY, 0, DROPEFFECT_NONE},
      {DROPEFFECT_COPY | DROPEFFECT_LINK, 7, 0, DROPEFFECT_COPY},
      {DROPEFFECT_SCROLL | DROPEFFECT_MOVE, DROPEFFECT_COPY, 0, DROPEFFECT_SCROLL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(com::FilterDropEffect(c.effect, c.allowed, c.keys), c.expected)
        << "effect " << c.effect << " allowed " << c.allowed << " keys " << c.keys;
}

}  // namespace
