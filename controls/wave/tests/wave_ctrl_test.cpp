// The wave player control in a host window, called as a container calls it, by DISPID: the login
// through the stored profile, a server file fetched from the test server's file tree and played;
// the answers without a document; the persisted properties and their defaults; the settings
// record written back when a control goes; the registration's keys; and no safety claimed.
#include <gtest/gtest.h>

#include <string>

#include "afxocc_.h"
#include "atl/atlbase.h"
#include "com/oleobj.h"
#include "wave/login_thread.h"
#include "wave/wave_ctrl.h"
#include "wave/wave_ids.h"
#include "wave_fixture.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace wave_tests {
namespace {

CString RegText(HKEY root, const std::u16string& path, LPCWSTR name = nullptr) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return u"<missing>";
  WCHAR text[512] = {};
  DWORD type = 0, size = sizeof text - sizeof(WCHAR);
  if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
    return u"<no value>";
  return text;
}

DWORD RegDword(HKEY root, const std::u16string& path, LPCWSTR name) {
  win32::ScopedHKey key;
  DWORD value = 0xFFFFFFFF, type = 0, size = sizeof value;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.receive()) == ERROR_SUCCESS)
    RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  return value;
}

bool KeyExists(HKEY root, const std::u16string& path) {
  win32::ScopedHKey key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.receive()) == ERROR_SUCCESS;
}

// A method or property get by DISPID on an IDispatch, the result as a VARIANT.
CComVariant Call(IDispatch* d, DISPID id, WORD flags = DISPATCH_METHOD, const CComVariant* arg = nullptr) {
  CComVariant result;
  VARIANT args[1];
  if (arg) args[0] = *arg;
  DISPPARAMS params{arg ? args : nullptr, nullptr, arg ? 1u : 0u, 0};
  EXPECT_EQ(d->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr), S_OK) << "DISPID " << id;
  return result;
}

void Put(IDispatch* d, DISPID id, const CComVariant& value) {
  VARIANT args[1] = {value};
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, &named, 1, 1};
  EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK) << id;
}

class WaveControl : public WaveTest {
 protected:
  void SetUp() override {
    WaveTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    ASSERT_TRUE(host_.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 600, 260), nullptr, 0));
    // The telephone used for playback is the local one, so that no settings dialog is needed.
    WaveSettings().playVoiceDeviceIndex = 1;
    WaveSettings().localPhone = u"200";
    ASSERT_TRUE(SaveWaveSettings());
  }
  void TearDown() override {
    if (wrapper_.m_hWnd) wrapper_.DestroyWindow();
    host_.DestroyWindow();
    driver_->Pump();
    WaveLoginThreadEnd();
    COleObjectFactory::RevokeAll();
    CoUninitialize();
    WaveTest::TearDown();
  }
  static void WaveLoginThreadEnd();

  CVantorelWavCtrl* Create() {
    if (!wrapper_.CreateControl(kVantorelWavClsid, u"wave", WS_VISIBLE, CRect(10, 10, 580, 130), &host_, 1135))
      return nullptr;
    driver_->Pump();
    return dynamic_cast<CVantorelWavCtrl*>(CWnd::FromHandlePermanent(wrapper_.m_hWnd));
  }
  IDispatch* Dispatch(CVantorelWavCtrl* ctl) { return ctl->GetIDispatch(FALSE); }
  // A control object without a window, held by `d` (its last release deletes it).
  static CVantorelWavCtrl* NewControl(CComPtr<IDispatch>& d) {
    auto* ctl = new CVantorelWavCtrl;
    d.Attach(ctl->GetIDispatch(TRUE));
    return ctl;
  }

  CWnd host_;
  CWnd wrapper_;
};

void WaveControl::WaveLoginThreadEnd() { WaveLoginThread().EndWorker(); }

// Login, a server file by name, Play: the file is fetched from the server and plays.
TEST_F(WaveControl, LoginOpensServerFileAndPlays) {
  const auto wave = MakeWave("x.wav", "-r 8000 -b 8 -e unsigned -c 1", "2 sine 500");
  distribution_.AddFile("/userdata/Voice/Loop/sub", "x.wav", ReadBytes(wave));
  CVantorelWavCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  ASSERT_NE(ctl->GetWaveView(), nullptr);
  IDispatch* d = Dispatch(ctl);

  const CComVariant profile(u"Work");
  EXPECT_EQ(Call(d, wave_dispid::kLogin, DISPATCH_METHOD, &profile).boolVal, VARIANT_TRUE);
  EXPECT_EQ(client::GetLoginUser(), "alice");
  EXPECT_EQ(WaveLoginOwner(), ctl->GetWaveView()->m_hWnd);
  EXPECT_EQ(ctl->m_strLoginProfile, CString(u"Work"));
  EXPECT_TRUE(ctl->m_bLoggedInByControl);
  driver_->Pump();  // the login's 60001: the local telephone's number is taken
  EXPECT_EQ(CWaveView::PhoneplayNumber(), CString(u"200"));

  Put(d, wave_dispid::kWaveFilename, CComVariant(u"/userdata/Voice/Loop/sub/x.wav"));
  EXPECT_EQ(StoreCommands("get"), 1u);
  EXPECT_EQ(ctl->GetWaveView()->GetTrackLength(), 2000);
  Call(d, wave_dispid::kPlay);
  EXPECT_EQ(ctl->GetWaveView()->m_nState, CWaveView::kPlaying);
  Call(d, wave_dispid::kStop);
  EXPECT_EQ(ctl->GetWaveView()->m_nState, CWaveView::kStopped);
}

// Without a document (no window yet) the answers are the stated defaults.
TEST_F(WaveControl, AnswersWithoutDocument) {
  CComPtr<IDispatch> d;
  ASSERT_EQ(CoCreateInstance(kVantorelWavClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)),
            S_OK);
  struct Row {
    DISPID id;
    bool expected;
  } rows[] = {{wave_dispid::kCanPlay, true},     {wave_dispid::kCanPause, true},   {wave_dispid::kCanStop, true},
              {wave_dispid::kCanRecord, false},  {wave_dispid::kIsModified, false}, {wave_dispid::kSaveModified, false},
              {wave_dispid::kLogin, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const CComVariant arg(u"Work");
    const CComVariant v = Call(d, r.id, DISPATCH_METHOD, r.id == wave_dispid::kLogin ? &arg : nullptr);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal != 0, r.expected);
  }
  const CComVariant name(u"x.wav");
  EXPECT_EQ(Call(d, wave_dispid::kSaveDocument, DISPATCH_METHOD, &name).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(d, wave_dispid::kSaveAsTemp, DISPATCH_METHOD, &name).boolVal, VARIANT_FALSE);
  Call(d, wave_dispid::kPlay);  // nothing to play, nothing happens
  EXPECT_EQ(client::LoginState(), 0);
}

// The persisted properties: defaults on a fresh control, and a round trip through a stream; the
// properties that are not persisted come back as their defaults.
TEST_F(WaveControl, PersistedPropertiesRoundTrip) {
  CComPtr<IDispatch> first;
  CVantorelWavCtrl* a = NewControl(first);
  a->OnResetState();
  EXPECT_EQ(a->m_strWaveFilename, CString());
  EXPECT_EQ(a->m_strLoginProfile, CString());
  EXPECT_TRUE(a->m_bEditMode);
  EXPECT_FALSE(a->m_bDrawBorder);
  EXPECT_EQ(a->m_dwMessageId, 0);
  EXPECT_FALSE(a->m_bOpenDocument);

  Put(first, wave_dispid::kWaveFilename, CComVariant(u"/userdata/a.wav"));
  Put(first, wave_dispid::kEditMode, CComVariant(false));
  Put(first, wave_dispid::kDrawBorder, CComVariant(true));
  Put(first, wave_dispid::kMessageId, CComVariant(77L));
  Put(first, wave_dispid::kOpenDocument, CComVariant(true));
  Put(first, wave_dispid::kRecordFormat, CComVariant(3L));
  Put(first, wave_dispid::kTelephoneNumber, CComVariant(u"123"));
  a->m_strLoginProfile = u"Work";
  EXPECT_TRUE(a->IsModified());

  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(a->SaveToStream(stream, TRUE), S_OK);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);

  CComPtr<IDispatch> second;
  CVantorelWavCtrl* b = NewControl(second);
  ASSERT_EQ(b->LoadFromStream(stream), S_OK);
  EXPECT_EQ(b->m_strWaveFilename, CString(u"/userdata/a.wav"));
  EXPECT_EQ(b->m_strLoginProfile, CString(u"Work"));
  EXPECT_FALSE(b->m_bEditMode);
  EXPECT_TRUE(b->m_bDrawBorder);
  EXPECT_EQ(b->m_dwMessageId, 77);
  EXPECT_TRUE(b->m_bOpenDocument);
  EXPECT_EQ(b->m_dwRecordFormat, 0);
  EXPECT_EQ(b->m_strTelephoneNumber, CString());
}

// A control that goes writes the settings record to HKCU\...\COM\WavePlayer.
TEST_F(WaveControl, SettingsWrittenWhenTheControlGoes) {
  const std::u16string key = u"Software\\Vantorel AG\\COM\\WavePlayer";
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  {
    CComPtr<IDispatch> d;
    ASSERT_EQ(CoCreateInstance(kVantorelWavClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&d)),
              S_OK);
    WaveSettings().voiceMailFormat = 0;
    WaveSettings().seekSelection = 2;
    WaveSettings().playVoiceDeviceIndex = 1;
    WaveSettings().localPhone = u"+4930777";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
  }
  EXPECT_EQ(RegDword(HKEY_CURRENT_USER, key, u"VoiceMailFormat"), 0u);
  EXPECT_EQ(RegDword(HKEY_CURRENT_USER, key, u"SeekSelection"), 2u);
  EXPECT_EQ(RegDword(HKEY_CURRENT_USER, key, u"PlayVoiceDeviceIndex"), 1u);
  EXPECT_EQ(RegText(HKEY_CURRENT_USER, key, u"LocalPhone"), CString(u"+4930777"));
  // The machine-wide language switch exists afterwards, off.
  EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, key, u"ForceGermanLanguage"), 0u);
}

// Registration writes the class, its ProgID and the type library, and no "safe" category;
// unregistration removes them.
TEST_F(WaveControl, RegistrationWritesTheKeys) {
  const std::u16string clsid = u"CLSID\\{291D2D01-6578-4897-BD0D-6096DDCA6E14}";
  const std::u16string typeLib = u"TypeLib\\{AA7B9CA7-C39A-4980-A436-6CEF457D832F}\\1.0";
  const std::u16string page = u"CLSID\\{E61A42B3-AF5F-4CED-99C7-A212A39D924E}";
  ASSERT_EQ(WaveControlRegisterServer(), S_OK);
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, clsid), CString(u"VantorelWave Control"));
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, clsid + u"\\ProgID"), CString(u"VANTORELWAV.VantorelWavCtrl.1"));
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, clsid + u"\\InprocServer32", u"ThreadingModel"), CString(u"Apartment"));
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, clsid + u"\\MiscStatus\\1"), CString(u"131473"));
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, clsid + u"\\TypeLib"), CString(u"{AA7B9CA7-C39A-4980-A436-6CEF457D832F}"));
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, u"VANTORELWAV.VantorelWavCtrl.1\\CLSID"),
            CString(u"{291D2D01-6578-4897-BD0D-6096DDCA6E14}"));
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, typeLib), CString(u"VantorelWav ActiveX Control module"));
  EXPECT_NE(RegText(HKEY_CLASSES_ROOT, typeLib + u"\\0\\win32"), CString(u"<missing>"));
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, page), CString(u"Vantorel Wave Player Property Page"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid + u"\\Implemented Categories"));

  ASSERT_EQ(WaveControlUnregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, typeLib));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, page));
}

// The control takes paths and logs in: it claims no safety and refuses to be marked safe.
TEST_F(WaveControl, NoSafetyClaimed) {
  CComPtr<IObjectSafety> safety;
  ASSERT_EQ(CoCreateInstance(kVantorelWavClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectSafety,
                             reinterpret_cast<void**>(&safety)),
            S_OK);
  DWORD supported = 7, enabled = 7;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IConnectionPoint, &supported, &enabled), E_NOINTERFACE);
  struct Row {
    DWORD mask, enabled;
    HRESULT hr;
  } rows[] = {{3, 3, E_FAIL}, {1, 1, E_FAIL}, {4, 4, E_FAIL}, {3, 0, S_OK}, {0, 0, S_OK}};
  for (const Row& r : rows) EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, r.mask, r.enabled), r.hr);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IConnectionPoint, 0, 0), E_NOINTERFACE);
}

}  // namespace
}  // namespace wave_tests
