// Request code 8: a new item of the fax form in the inbox of the Outlook object model, with the
// fax file attached, shown to the user.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/objbase.h"
#include "launcher/launcher.h"
#include "launcher/send.h"
#include "foundation/zyq_client.h"
#include "win32/formatmessage.h"
#include "win32/message.h"
#include "win32/msgbox.h"
#include "win32/synch.h"
#include "win32/systime.h"
#include "win32/utf.h"

namespace launcher {
namespace {

// Drives Outlook through late-bound COM calls to open a fax item with the file attached.
// SendByOutlook initialises COM, creates the application object and passes it to Show, which walks
// from namespace to folder, items and new item, each step using the object the previous one
// returned. Every member access goes through Call, which turns a failed HRESULT into a thrown
// ComFailure, so Show has no error branches and SendByOutlook reports the failure in one place.
// Message pumping between steps lets the apartment's window messages through. The fax file is
// handed to DeleteFaxFile on every path, after the attempt has ended.
constexpr const char16_t* kFaxForm = u"IPM.Note.QEL.form_fax";

// The trace of the Outlook send, at the levels its lines have.
CZyqClient& Log() {
  thread_local CZyqClient log("Outlook");
  return log;
}
// The text goes in as an argument, not as the format, so a percent sign in a traced path is
// printed as it stands.
void Info(const std::string& text) { Log().info("%s", text.c_str()); }
void Debug(const std::string& text) { Log().debug("%s", text.c_str()); }

// A COM failure with what its object said about it.
struct ComFailure {
  HRESULT hr;
  std::u16string description;
};

// Automation's marker for an omitted optional argument; the called object then applies its own
// default.
CComVariant Missing() {
  CComVariant v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}
CComVariant Text(const std::u16string& s) { return CComVariant(s.c_str()); }
CComVariant Long(LONG n) { return CComVariant(n); }
CComVariant Bool(bool b) { return CComVariant(b); }

// Calls a member by name; throws ComFailure on failure.
CComVariant Call(IDispatch* object, const char16_t* name, WORD kind, std::initializer_list<CComVariant> args = {}) {
  static_assert(sizeof(CComVariant) == sizeof(VARIANT), "the arguments are passed as an array of VARIANTs");
  // Elements of an initializer_list are const, so they are copied into an array that can be passed
  // as mutable VARIANTs.
  std::vector<CComVariant> list(args);
  DISPID id = 0;
  HRESULT hr = com::DispatchGetIdOfName(object, name, &id);
  CComVariant result;
  EXCEPINFO info{};
  // The invoke runs only if the name was resolved; otherwise the lookup's error is the one thrown.
  // A property put yields no value, so it passes no result pointer.
  if (SUCCEEDED(hr))
    hr = com::DispatchInvoke(object, id, kind, list.data(), static_cast<UINT>(list.size()),
                             kind == DISPATCH_PROPERTYPUT ? nullptr : &result, &info);
  if (FAILED(hr)) {
    // A failure the object reported travels as DISP_E_EXCEPTION with its own code inside.
    ComFailure f{hr == DISP_E_EXCEPTION && FAILED(info.scode) ? info.scode : hr,
                 info.bstrDescription ? info.bstrDescription : u""};
    // The caller of Invoke owns these strings. The description was copied into f above, so they
    // can be freed before the throw.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    throw f;
  }
  return result;
}

// An object held for the time of the send.
class Object {
 public:
  // The assignment adds a reference, so the object outlives the temporary variant it came from. A
  // variant of another type, or one with a null pointer, leaves this empty.
  explicit Object(const CComVariant& v) {
    if (v.vt == VT_DISPATCH) p_ = v.pdispVal;
  }
  // Takes over the caller's reference.
  explicit Object(IDispatch* p) { p_.Attach(p); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  // Returns a borrowed pointer. An empty object throws E_POINTER, so a step that returned no
  // object ends the send at its first use.
  IDispatch* get() const {
    if (!p_) throw ComFailure{E_POINTER, {}};
    return p_;
  }
  bool empty() const { return !p_; }

 private:
  CComPtr<IDispatch> p_;
};

std::u16string SystemText(HRESULT hr) {
  WCHAR text[512] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(hr), 0, text, 512, nullptr);
  // FormatMessageW returns the length without the terminator, or 0 if it finds no text, which
  // gives an empty string.
  return std::u16string(text, n);
}

// Folds ASCII letters only; other characters must match exactly.
bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x += 32;
    if (y >= u'A' && y <= u'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

void Show(IDispatch* app, const std::string& path) {
  Object ns(Call(app, u"GetNamespace", DISPATCH_METHOD, {Text(u"MAPI")}));
  PumpMessagesFor(1000);
  Call(ns.get(), u"Logon", DISPATCH_METHOD, {Missing(), Missing(), Bool(true), Bool(true)});
  Debug("Launcher: Log Successfully in Outlook\r\n");
  PumpMessagesFor(100);
  Object folder(Call(ns.get(), u"GetDefaultFolder", DISPATCH_METHOD, {Long(6)}));
  Debug("Launcher: GetDefaultFolder\r\n");
  Object items(Call(folder.get(), u"Items", DISPATCH_PROPERTYGET));
  Object item(Call(items.get(), u"Add", DISPATCH_METHOD, {Text(kFaxForm)}));
  Debug("Launcher: Add new Message\r\n");
  PumpMessagesFor(100);
  char line[64];
  // Traces the low 32 bits only: 0x00007f12a0b4c3d0 prints as 0xa0b4c3d0.
  std::snprintf(line, sizeof line, "pItem=0x%08lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(item.get()) & 0xFFFFFFFFu));
  Debug(line);
  const CComVariant cls = Call(item.get(), u"MessageClass", DISPATCH_PROPERTYGET);
  const std::u16string messageClass = cls.vt == VT_BSTR && cls.bstrVal ? cls.bstrVal : u"";
  Debug("pItem->MessageClass=" + win32::Utf16ToUtf8(messageClass));
  // Another message class is not an error: the item is still given the attachment and shown, only
  // the property step is left out.
  if (!SameNoCase(messageClass, kFaxForm)) {
    Info("Launcher: Could not find QEL Fax Form on your System. The standard Form doesn\xB4" "t provide the full "
          "Fax functionality.\r\n");
  } else {
    Debug("Launcher: Trying to find NewForm UserProperties. \r\n");
    Object properties(Call(item.get(), u"UserProperties", DISPATCH_PROPERTYGET));
    Object property(Call(properties.get(), u"Find", DISPATCH_METHOD, {Text(u"NewForm")}));
    // Tested with empty() because a property that isn't found is an expected outcome here, while
    // get() would throw.
    if (!property.empty()) {
      Call(property.get(), u"Value", DISPATCH_PROPERTYPUT, {Text(u"xxx")});
      Debug("Launcher: UserProperties will be set in the form. \r\n");
    } else {
      Debug("Launcher: Coudn't find UserProperties. MessageClass might not be set properly.\r\n");
    }
  }
  Debug("Launcher: Prepare to attach TIFF IMAGE = " + path);
  Object attachments(Call(item.get(), u"Attachments", DISPATCH_PROPERTYGET));
  Call(attachments.get(), u"Add", DISPATCH_METHOD, {Text(win32::Utf8ToUtf16(path)), Missing(), Missing(), Missing()});
  PumpMessagesFor(100);
  Debug(" - TIFF Image add successfully \r\n");
  Debug("Launcher: Show new message \r\n");
  Call(item.get(), u"Display", DISPATCH_METHOD, {Missing()});
  PumpMessagesFor(100);
  Debug("Launcher: Clean up objects \r\n");
}

}  // namespace

// Dispatches queued messages until the time is up. The clock is read only when the queue is empty,
// after a 20 ms sleep, so 100 ms on an idle queue takes about six passes. Each message also uses
// up a pass, so 500 passes can end the wait early.
void PumpMessagesFor(DWORD milliseconds) {
  if (SendWaitInjected()) {  // a test's clock: what is queued now, then the clock's wait
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    SendWait(milliseconds);
    return;
  }
  const DWORD start = GetTickCount();
  for (int pass = 0; pass < 500; ++pass) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    Sleep(20);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000064
    // gives 116 ms.
    if (GetTickCount() - start > milliseconds) return;
  }
}

void SendByOutlook(const LauncherRecord& record) {
  const std::string path = RecordPath(record);
  Info("Launcher: Check Valid WinOleApi\r\n");
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A failed initialisation must not be balanced by CoUninitialize, so this path deletes the file
  // and returns.
  if (FAILED(init)) {
    Log().error("%s", "Launcher: problem to validate WinOleApi\r\n");
    DeleteFaxFile(path);
    return;
  }
  try {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"Outlook.Application", &clsid);
    IDispatch* app = nullptr;
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                            IID_IDispatch, reinterpret_cast<void**>(&app));
    if (FAILED(hr)) throw ComFailure{hr, {}};
    // Takes over the reference from CoCreateInstance. Its scope ends with the try block, so the
    // application is released before CoUninitialize below.
    Object application(app);
    Show(application.get(), path);
  } catch (const ComFailure& f) {
    char code[16];
    // The cast through DWORD stops a negative HRESULT from being sign-extended where long has 64
    // bits; E_POINTER gives 0x80004003, which fits the buffer.
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(static_cast<DWORD>(f.hr)));
    const std::u16string text = u"Error: " + win32::Utf8ToUtf16(code) + u": " + SystemText(f.hr) + u" - " +
                                (f.description.empty() ? u"Please check your Microsoft Outlook settings." : f.description);
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
  } catch (...) {
    MessageBoxW(nullptr,
                u"This port will only work with Outlook 2000 or above. Please change the Printer Port in Printer "
                u"Settings.",
                nullptr, MB_OK | MB_ICONWARNING);
  }
  // Reached after success and after either handler, so on failure the file stays until the user
  // closes the message box.
  DeleteFaxFile(path);
  CoUninitialize();
}

}  // namespace launcher
