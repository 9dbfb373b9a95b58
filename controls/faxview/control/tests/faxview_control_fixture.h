// A fresh system root per test with the viewer's application key root, the control classes
// registered as the host program does, a host window, and fax files made by libtiff's tiffcp
// from Pillow pictures (page n has a black bar of n * 20 rows at the top).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "afxcmn.h"
#include "afxocc_.h"
#include "atl/atlbase.h"
#include "cheapcvl/format_codes.h"
#include "faxview/settings.h"
#include "faxview_control/fax_ocx_doc.h"
#include "faxview_control/fax_ocx_frame.h"
#include "faxview_control/fax_ocx_view.h"
#include "faxview_control/faxview_ctrl.h"
#include "richcvl/convert_setup.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "uicommon/registry_keys.h"
#include "win32/commctrl.h"
#include "win32/path_map.h"

class FaxviewControlTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    SetAppRoot(kAppRootControls);
    InitCommonControls();
    AfxInitRichEdit2();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 700, 600), nullptr, 0));
  }
  void TearDown() override {
    if (control_.m_hWnd) control_.DestroyWindow();
    parent_.DestroyWindow();
    COleObjectFactory::RevokeAll();
    CoUninitialize();
    SetAppRoot(u"");
    RootTest::TearDown();
  }

  // The control made by its class id in the host window; with a stream, loaded from it.
  CVantorelFaxviewCtrl* Create(IStream* persisted = nullptr) {
    COleControlContainer* container = AfxGetControlContainer(&parent_);
    if (!container->CreateControl(&control_, faxview::kControlClsid, u"fax", WS_VISIBLE, CRect(0, 0, 600, 500), 100,
                                  persisted))
      return nullptr;
    return dynamic_cast<CVantorelFaxviewCtrl*>(CWnd::FromHandlePermanent(control_.m_hWnd));
  }
  void Put(DISPID id, VARTYPE vt, const AfxInvokeArg& value) { control_.GetControlSite()->SetProperty(id, vt, value); }
  BOOL Call(DISPID id) {
    BOOL result = FALSE;
    control_.InvokeHelper(id, DISPATCH_METHOD, VT_BOOL, &result, nullptr);
    return result;
  }
  BOOL CallWith(DISPID id, LPCWSTR text) {
    BOOL result = FALSE;
    static const BYTE params[] = VTS_BSTR;
    control_.InvokeHelper(id, DISPATCH_METHOD, VT_BOOL, &result, params, text);
    return result;
  }

  std::string Native(const std::string& name) const { return (root() / name).string(); }
  std::u16string Windows(const std::string& name) const { return win32::NativeToWindows(Native(name)); }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A two-page 1728-pixel fax TIFF at 200 dpi; tiffcp options give its coding ("-c g3", "-c g4").
  std::string MakeTiff(const std::string& name, const std::string& options) {
    const std::string stem = Native(name + "-p");
    testing_support::RunPython(R"(
from PIL import Image, ImageDraw
for n in (1, 2):
    im = Image.new('1', (1728, 600), 1)
    ImageDraw.Draw(im).rectangle([0, 0, 599, n * 20 - 1], fill=0)
    im.save(')" + stem + R"(%d.tif' % n, dpi=(200, 200))
)");
    const std::string out = Native(name);
    const auto [rc, text] =
        testing_support::RunCommand("tiffcp " + options + " " + stem + "1.tif " + stem + "2.tif " + out + " 2>&1");
    EXPECT_EQ(rc, 0) << "tiffcp (Debian package libtiff-tools): " << text;
    std::filesystem::remove(stem + "1.tif");
    std::filesystem::remove(stem + "2.tif");
    return out;
  }
  // The same two pages as a G3 fax file of the conversion library.
  std::string MakeG3Fax(const std::string& name) {
    const std::string tiff = MakeTiff(name + ".src.tif", "-c g3");
    const std::string out = Native(name);
    EXPECT_EQ(cvl_ConvertFile(tiff.c_str(), CVL_MSK_TG3, out.c_str(), CVL_MSK_FG3, nullptr), 0);
    return out;
  }

  CWnd parent_;
  CWnd control_;
};
