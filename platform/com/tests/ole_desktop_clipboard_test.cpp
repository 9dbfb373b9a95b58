// The OLE clipboard of a process joined to its root's desktop: the object's formats go to the
// desktop's store, are rendered from the object when read, and stay there after a flush, for any
// process of the desktop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "com/ole2.h"
#include "ole_test_objects.h"
#include "testing/scoped_root.h"
#include "win32/clipboard.h"
#include "win32/desktop.h"

namespace {

using ole_test::BytesData;

std::string ReadFormat(UINT format) {
  if (!OpenClipboard(nullptr)) return "<cannot open>";
  HANDLE h = GetClipboardData(format);
  std::string s = h ? ole_test::BytesOfGlobal(h) : "<none>";
  CloseClipboard();
  return s;
}

TEST(OleDesktopClipboard, ObjectFormatsGoThroughTheDesktopStoreAndOutliveTheFlush) {
  testing_support::ScopedRoot root;
  setenv("VELDRA_DESKTOP_PROGRAM", VELDRA_DESKTOP_SERVICE, 1);
  ASSERT_TRUE(win32::JoinDesktop()) << GetLastError();
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  const int objects = BytesData::Live();
  const UINT format = RegisterClipboardFormatW(u"VeldraOleTestBytes");
  auto* data = new BytesData;
  data->formats[format] = std::string("obj\0ect", 7);
  data->formats[CF_UNICODETEXT] = std::string("h\0i\0\0\0", 6);
  ASSERT_EQ(OleSetClipboard(data), S_OK);
  data->Release();
  EXPECT_EQ(data->gets, 0) << "formats are rendered when asked, not before";
  EXPECT_EQ(ReadFormat(format), std::string("obj\0ect", 7));
  EXPECT_EQ(ReadFormat(CF_TEXT), std::string("hi\0", 3));  // made from the wide text
  ASSERT_EQ(OleFlushClipboard(), S_OK);
  EXPECT_EQ(BytesData::Live(), objects);
  OleUninitialize();

  // The store is the desktop's: a process joining afresh reads what the object gave.
  win32::LeaveDesktop();
  ASSERT_TRUE(win32::JoinDesktop());
  EXPECT_EQ(ReadFormat(CF_UNICODETEXT), std::string("h\0i\0\0\0", 6));
  EXPECT_EQ(ReadFormat(format), std::string("obj\0ect", 7));
  win32::LeaveDesktop();
  unsetenv("VELDRA_DESKTOP_PROGRAM");
}

}  // namespace
