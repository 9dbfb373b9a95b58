// Request code 8 against a recording Outlook object model registered in this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/objbase.h"
#include "launcher/launcher.h"
#include "launcher/send.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "foundation/zyq_client.h"
#include "win32/debug_output.h"
#include "win32/msgbox.h"
#include "win32/registry_text.h"
#include "win32/utf.h"

namespace outlook_fake {

struct OutlookScript {
  std::u16string messageClass = u"IPM.Note.QEL.form_fax";
  bool hasNewForm = true;
  bool displayFails = false;
  std::vector<std::string> calls;
};
inline OutlookScript g_outlook;

inline std::string ShowArg(const VARIANT& v) {
  switch (v.vt) {
    case VT_ERROR: return v.scode == DISP_E_PARAMNOTFOUND ? "missing" : "error";
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_BSTR: return win32::Utf16ToUtf8(v.bstrVal ? v.bstrVal : u"");
    case VT_I4: return std::to_string(v.lVal);
    default: return "vt" + std::to_string(v.vt);
  }
}

template <class T>
IDispatch* Make() {
  CComObject<T>* o = nullptr;
  CComObject<T>::CreateInstance(&o);
  IDispatch* d = nullptr;
  o->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
  return d;
}

#define FAKE_IID(name, n) \
  inline constexpr IID IID_##name = {0x7A3B0000u + n, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

FAKE_IID(IFakeProperty, 1)
struct IFakeProperty : IDispatch {
  virtual HRESULT put_Value(VARIANT v) = 0;
};
FAKE_IID(IFakeProperties, 2)
struct IFakeProperties : IDispatch {
  virtual HRESULT Find(BSTR name, IDispatch** prop) = 0;
};
FAKE_IID(IFakeAttachments, 3)
struct IFakeAttachments : IDispatch {
  virtual HRESULT Add(VARIANT source, VARIANT type, VARIANT position, VARIANT name, IDispatch** added) = 0;
};
FAKE_IID(IFakeItem, 4)
struct IFakeItem : IDispatch {
  virtual HRESULT get_MessageClass(BSTR* cls) = 0;
  virtual HRESULT get_UserProperties(IDispatch** p) = 0;
  virtual HRESULT get_Attachments(IDispatch** a) = 0;
  virtual HRESULT Display(VARIANT modal) = 0;
};
FAKE_IID(IFakeItems, 5)
struct IFakeItems : IDispatch {
  virtual HRESULT Add(VARIANT cls, IDispatch** item) = 0;
};
FAKE_IID(IFakeFolder, 6)
struct IFakeFolder : IDispatch {
  virtual HRESULT get_Items(IDispatch** items) = 0;
};
FAKE_IID(IFakeNamespace, 7)
struct IFakeNamespace : IDispatch {
  virtual HRESULT Logon(VARIANT profile, VARIANT password, VARIANT show, VARIANT fresh) = 0;
  virtual HRESULT GetDefaultFolder(LONG which, IDispatch** folder) = 0;
};
FAKE_IID(IFakeApplication, 8)
struct IFakeApplication : IDispatch {
  virtual HRESULT GetNamespace(BSTR type, IDispatch** ns) = 0;
};

}  // namespace outlook_fake

using namespace outlook_fake;

DECLARE_INTERFACE_IID(IFakeProperty);
BEGIN_DISP_TABLE(IFakeProperty)
DISP_PROPPUT(1, u"Value", put_Value)
END_DISP_TABLE();
DECLARE_INTERFACE_IID(IFakeProperties);
BEGIN_DISP_TABLE(IFakeProperties)
DISP_METHOD_RET(1, u"Find", Find)
END_DISP_TABLE();
DECLARE_INTERFACE_IID(IFakeAttachments);
BEGIN_DISP_TABLE(IFakeAttachments)
DISP_METHOD_RET(1, u"Add", Add)
END_DISP_TABLE();
DECLARE_INTERFACE_IID(IFakeItem);
BEGIN_DISP_TABLE(IFakeItem)
DISP_PROPGET(1, u"MessageClass", get_MessageClass)
DISP_PROPGET(2, u"UserProperties", get_UserProperties)
DISP_PROPGET(3, u"Attachments", get_Attachments)
DISP_METHOD(4, u"Display", Display)
END_DISP_TABLE();
DECLARE_INTERFACE_IID(IFakeItems);
BEGIN_DISP_TABLE(IFakeItems)
DISP_METHOD_RET(1, u"Add", Add)
END_DISP_TABLE();
DECLARE_INTERFACE_IID(IFakeFolder);
BEGIN_DISP_TABLE(IFakeFolder)
DISP_PROPGET(1, u"Items", get_Items)
END_DISP_TABLE();
DECLARE_INTERFACE_IID(IFakeNamespace);
BEGIN_DISP_TABLE(IFakeNamespace)
DISP_METHOD(1, u"Logon", Logon)
DISP_METHOD_RET(2, u"GetDefaultFolder", GetDefaultFolder)
END_DISP_TABLE();
DECLARE_INTERFACE_IID(IFakeApplication);
BEGIN_DISP_TABLE(IFakeApplication)
DISP_METHOD_RET(1, u"GetNamespace", GetNamespace)
END_DISP_TABLE();

namespace outlook_fake {

#define FAKE_CLASS(Name, Itf)                                                                      \
  class ATL_NO_VTABLE Name : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<Itf> { \
   public:                                                                                          \
    BEGIN_COM_MAP(Name)                                                                             \
    COM_INTERFACE_ENTRY(Itf)                                                                        \
    COM_INTERFACE_ENTRY(IDispatch)                                                                  \
    END_COM_MAP()

FAKE_CLASS(CProperty, IFakeProperty)
  HRESULT put_Value(VARIANT v) override {
    g_outlook.calls.push_back("NewForm.Value=" + ShowArg(v));
    return S_OK;
  }
};
FAKE_CLASS(CProperties, IFakeProperties)
  HRESULT Find(BSTR name, IDispatch** prop) override {
    g_outlook.calls.push_back("UserProperties.Find " + ShowArg(CComVariant(name)));
    *prop = g_outlook.hasNewForm ? Make<CProperty>() : nullptr;
    return S_OK;
  }
};
FAKE_CLASS(CAttachments, IFakeAttachments)
  HRESULT Add(VARIANT source, VARIANT type, VARIANT position, VARIANT name, IDispatch** added) override {
    g_outlook.calls.push_back("Attachments.Add " + ShowArg(source) + " " + ShowArg(type) + " " + ShowArg(position) + " " +
                              ShowArg(name));
    *added = nullptr;
    return S_OK;
  }
};
FAKE_CLASS(CItem, IFakeItem)
  HRESULT get_MessageClass(BSTR* cls) override {
    *cls = SysAllocString(g_outlook.messageClass.c_str());
    return S_OK;
  }
  HRESULT get_UserProperties(IDispatch** p) override {
    *p = Make<CProperties>();
    return S_OK;
  }
  HRESULT get_Attachments(IDispatch** a) override {
    *a = Make<CAttachments>();
    return S_OK;
  }
  HRESULT Display(VARIANT modal) override {
    g_outlook.calls.push_back("Display " + ShowArg(modal));
    return g_outlook.displayFails ? com::ReportError(E_FAIL, u"The item is locked", u"Outlook") : S_OK;
  }
};
FAKE_CLASS(CItems, IFakeItems)
  HRESULT Add(VARIANT cls, IDispatch** item) override {
    g_outlook.calls.push_back("Items.Add " + ShowArg(cls));
    *item = Make<CItem>();
    return S_OK;
  }
};
FAKE_CLASS(CFolder, IFakeFolder)
  HRESULT get_Items(IDispatch** items) override {
    *items = Make<CItems>();
    return S_OK;
  }
};
FAKE_CLASS(CNamespace, IFakeNamespace)
  HRESULT Logon(VARIANT profile, VARIANT password, VARIANT show, VARIANT fresh) override {
    g_outlook.calls.push_back("Logon " + ShowArg(profile) + " " + ShowArg(password) + " " + ShowArg(show) + " " + ShowArg(fresh));
    return S_OK;
  }
  HRESULT GetDefaultFolder(LONG which, IDispatch** folder) override {
    g_outlook.calls.push_back("GetDefaultFolder " + std::to_string(which));
    *folder = Make<CFolder>();
    return S_OK;
  }
};
FAKE_CLASS(CApplication, IFakeApplication)
  HRESULT GetNamespace(BSTR type, IDispatch** ns) override {
    g_outlook.calls.push_back("GetNamespace " + win32::Utf16ToUtf8(type ? type : u""));
    *ns = Make<CNamespace>();
    return S_OK;
  }
};

// The class object of "Outlook.Application".
struct Factory : IClassFactory {
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    CComPtr<IDispatch> app;
    app.Attach(Make<CApplication>());
    return app->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace outlook_fake

namespace {

namespace fs = std::filesystem;

class SendOutlook : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    win32::SetDebugOutputSink([this](const std::string& line) { trace_.push_back(line); });
    CZyqClient::SetLevelMask(0x1FF);
    CZyqClient::SetDebugOutput(true);
    launcher::SetSendWait([](DWORD) {});
    fax_ = (root() / "fax.tif").string();
  }
  void TearDown() override {
    launcher::SetSendWait(nullptr);
    win32::SetDebugOutputSink(nullptr);
    CZyqClient::SetDebugOutput(false);
    CZyqClient::SetLevelMask(0);
    RootTest::TearDown();
  }
  void Send() {
    std::ofstream(fax_) << "II*";
    launcher::LauncherRecord r;
    r.command = launcher::kSendOutlook;
    launcher::SetRecordPath(r, fax_);
    launcher::SendByOutlook(r);
    EXPECT_FALSE(fs::exists(fax_));
  }
  bool Traced(const std::string& text) const {
    for (const auto& t : trace_)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> trace_;
  std::string fax_;
  ui::Driver ui_;
};

TEST_F(SendOutlook, CallsAndFailures) {
  // No Outlook installed: the COM error's box, the file deleted all the same.
  ui_.ExpectMessageBox(IDOK, u"Please check your Microsoft Outlook settings.");
  Send();

  static Factory factory;
  const CLSID clsid = {0x7A3B00FF, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
  std::string error;
  ASSERT_EQ(win32::ImportRegistryText("[HKEY_CLASSES_ROOT\\Outlook.Application\\CLSID]\n"
                                      "@=\"{7A3B00FF-1111-4222-8333-444455556666}\"\n",
                                      &error),
            ERROR_SUCCESS)
      << error;
  DWORD cookie = 0;
  CoInitialize(nullptr);
  ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);

  const std::vector<std::string> head = {"GetNamespace MAPI", "Logon missing missing true true",
                                         "GetDefaultFolder 6", "Items.Add IPM.Note.QEL.form_fax"};
  const std::string attach = "Attachments.Add " + fax_ + " missing missing missing";
  struct Case {
    std::u16string messageClass;
    bool newForm, displayFails;
    std::vector<std::string> tail;
    std::string traced, box;
  } cases[] = {
      {u"IPM.Note.QEL.form_fax", true, false,
       {"UserProperties.Find NewForm", "NewForm.Value=xxx", attach, "Display missing"},
       "Launcher: UserProperties will be set in the form. \r\n", ""},
      {u"ipm.note.qel.FORM_FAX", false, false, {"UserProperties.Find NewForm", attach, "Display missing"},
       "Launcher: Coudn't find UserProperties. MessageClass might not be set properly.\r\n", ""},
      {u"IPM.Note", true, false, {attach, "Display missing"},
       "The standard Form doesn\u00B4t provide the full Fax functionality.\r\n", ""},
      {u"IPM.Note.QEL.form_fax", true, true,
       {"UserProperties.Find NewForm", "NewForm.Value=xxx", attach, "Display missing"}, "Show new message",
       "Error: 0x80004005: "},
  };
  for (const auto& c : cases) {
    g_outlook = OutlookScript{c.messageClass, c.newForm, c.displayFails, {}};
    trace_.clear();
    if (!c.box.empty()) ui_.ExpectMessageBox(IDOK, win32::Utf8ToUtf16(c.box));
    Send();
    std::vector<std::string> want = head;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(g_outlook.calls, want);
    EXPECT_TRUE(Traced(c.traced)) << c.traced;
    EXPECT_EQ(Traced("Launcher: Clean up objects"), c.box.empty());
  }
  const auto& boxes = ui_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].text.find(u" - The item is locked"), std::u16string::npos);
  EXPECT_EQ(boxes[1].style & 0xF0u, static_cast<UINT>(MB_ICONWARNING));
  CoRevokeClassObject(cookie);
  CoUninitialize();
}

}  // namespace
