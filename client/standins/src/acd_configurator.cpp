#include "client_standins/acd_configurator.h"

#include <atomic>
#include <string>

#include "com/comerror.h"
#include "com/errorinfo.h"
#include "win32/utf.h"

namespace standins {
namespace {

// Counts the objects of this file that are alive in the process, the class factory included.
std::atomic<int> g_acdLive{0};

// Reference counting shared by the stand-in's objects; an object starts with one reference.
class AcdRefCounted {
 public:
  AcdRefCounted() { ++g_acdLive; }
  // Virtual, because ReleaseOnce deletes through this base and the derived members must be
  // destroyed too.
  virtual ~AcdRefCounted() { --g_acdLive; }

 protected:
  ULONG AddRefOnce() { return ++refs_; }
  ULONG ReleaseOnce() {
    // The new count is kept in a local, since `refs_` no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1: whoever calls new owns that reference and either passes it on or releases it.
  std::atomic<ULONG> refs_{1};
};

// One pair of overrides serves every interface a class inherits, so all its interface pointers
// share a single count.
#define ACD_REFCOUNT                                 \
  ULONG AddRef() override { return AddRefOnce(); }   \
  ULONG Release() override { return ReleaseOnce(); }
// Late binding is answered with failures: no type information, no names, no members. Callers have
// to use the interfaces' own methods.
#define ACD_DISPATCH_STUBS                                                                               \
  HRESULT GetTypeInfoCount(UINT* n) override {                                                           \
    if (n) *n = 0;                                                                                       \
    return S_OK;                                                                                         \
  }                                                                                                      \
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                            \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }   \
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {        \
    return DISP_E_MEMBERNOTFOUND;                                                                        \
  }

// Hands out `self` as the interface asked for, with a reference.
template <class I>
HRESULT AcdAnswer(I* self, void** ppv) {
  // The reference belongs to the caller. `I` selects the base whose address is stored; with
  // several interfaces per object, the address of another base would lead to the wrong method
  // table.
  self->AddRef();
  *ppv = self;
  return S_OK;
}

// A sheet for one item or a whole collection; `what_` is the item's id or the collection's kind
// and serves the log only.
class AcdSheet : public IConfigSheet, public ISupportErrorInfo, AcdRefCounted {
 public:
  AcdSheet(AcdConfiguratorStandIn* owner, std::u16string what) : owner_(owner), what_(std::move(what)) {}
  ACD_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered through the same base each time, as COM compares these pointers to tell
    // whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IConfigSheet) return AcdAnswer<IConfigSheet>(this, ppv);
    if (riid == IID_ISupportErrorInfo) return AcdAnswer<ISupportErrorInfo>(this, ppv);
    return E_NOINTERFACE;
  }
  // Says yes for any interface, so that callers go on to fetch the description of a failure.
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
  HRESULT Show() override {
    // Read now and not when the sheet was made, so a test can still change the answer in between.
    const HRESULT hr = owner_->script.showResult;
    owner_->log.Add("Show", win32::Utf16ToUtf8(what_), static_cast<long long>(hr));
    // S_FALSE, the cancelled case, is no failure code: it skips this line and is returned as it
    // is, without error information.
    if (FAILED(hr)) return com::ReportError(hr, owner_->script.showError.c_str(), u"AcdConfigurator.ConfigSheet");
    return hr;
  }

 private:
  AcdConfiguratorStandIn* owner_;
  std::u16string what_;
};

// Answers IConfigSheetSupport with a sheet for `what`.
HRESULT AcdMakeSheet(AcdConfiguratorStandIn* owner, const std::u16string& what, long parent, IConfigSheet** out) {
  if (!out) return E_POINTER;
  // Logged after the null check, so a call refused with E_POINTER leaves no record. A sheet for
  // the collection of users with parent 0 gives "ConfigSheet(Users,0)".
  owner->log.Add("ConfigSheet", win32::Utf16ToUtf8(what), parent);
  *out = new AcdSheet(owner, what);
  return S_OK;
}

// Holds just the id. The name is looked up in the script at each call, so two objects with the
// same id see each other's changes.
class AcdItem : public IqelObject, public IConfigSheetSupport, AcdRefCounted {
 public:
  AcdItem(AcdConfiguratorStandIn* owner, std::u16string id) : owner_(owner), id_(std::move(id)) {}
  ACD_REFCOUNT
  ACD_DISPATCH_STUBS
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IqelObject) return AcdAnswer<IqelObject>(this, ppv);
    if (riid == IID_IConfigSheetSupport) return AcdAnswer<IConfigSheetSupport>(this, ppv);
    return E_NOINTERFACE;
  }
  HRESULT get_Id(BSTR* out) override { return Text(id_, out); }
  HRESULT put_Id(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR* out) override {
    // An item removed in the meantime answers with an empty name, not with an error.
    auto it = owner_->script.items.find(id_);
    return Text(it == owner_->script.items.end() ? std::u16string() : it->second, out);
  }
  HRESULT put_Name(BSTR name) override {
    // Writes straight to the script's map; an id no longer in it is entered again. A null name is
    // stored as empty.
    owner_->script.items[id_] = name ? name : u"";
    return S_OK;
  }
  HRESULT get_ConfigSheet(long parent, IConfigSheet** out) override { return AcdMakeSheet(owner_, id_, parent, out); }

 private:
  // Hands out a fresh BSTR, which the caller frees.
  static HRESULT Text(const std::u16string& s, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(s.c_str());
    return S_OK;
  }
  AcdConfiguratorStandIn* owner_;
  std::u16string id_;
};

// A view of the script's item map with no items of its own: an item added through one collection
// shows up in the others. The kind matters only for the log line of its sheet.
class AcdCollection : public IDynamicCollection, public IConfigSheetSupport, public ISupportErrorInfo, AcdRefCounted {
 public:
  AcdCollection(AcdConfiguratorStandIn* owner, std::u16string kind) : owner_(owner), kind_(std::move(kind)) {}
  ACD_REFCOUNT
  ACD_DISPATCH_STUBS
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IStaticCollection ||
        riid == IID_IDynamicCollection)
      return AcdAnswer<IDynamicCollection>(this, ppv);
    if (riid == IID_IConfigSheetSupport) return AcdAnswer<IConfigSheetSupport>(this, ppv);
    if (riid == IID_ISupportErrorInfo) return AcdAnswer<ISupportErrorInfo>(this, ppv);
    return E_NOINTERFACE;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
  HRESULT get_Count(long* n) override {
    if (!n) return E_POINTER;
    *n = static_cast<long>(owner_->script.items.size());
    return S_OK;
  }
  HRESULT Item(VARIANT pos, VARIANT* out) override {
    if (!out) return E_POINTER;
    // Makes the result an empty variant first, so the caller can clear it even when the id is
    // unknown.
    VariantInit(out);
    // Items are found by id, not by position: a numeric variant gives an empty id.
    const std::u16string id = IdOf(pos);
    owner_->log.Add("Item", win32::Utf16ToUtf8(id));
    if (!owner_->script.items.count(id))
      return com::ReportError(E_INVALIDARG, u"No item with this id.", u"AcdConfigurator.Collection");
    Hand(new AcdItem(owner_, id), out);
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT Refresh() override { return S_OK; }
  HRESULT GetEntriesUpdateId(unsigned long*, unsigned int*) override { return E_NOTIMPL; }
  HRESULT ClearItem(VARIANT) override { return E_NOTIMPL; }
  HRESULT Add(VARIANT) override { return E_NOTIMPL; }
  HRESULT AddAt(VARIANT, VARIANT) override { return E_NOTIMPL; }
  HRESULT AddNew(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    std::u16string id;
    // Takes the lowest free number: with new1 and new3 present, the next id is new2. The entry is
    // in the map, with an empty name, before the caller gets the object.
    for (int n = 1;; ++n) {
      id = win32::Utf8ToUtf16("new" + std::to_string(n));
      if (!owner_->script.items.count(id)) break;
    }
    owner_->script.items[id] = u"";
    owner_->log.Add("AddNew", win32::Utf16ToUtf8(id));
    Hand(new AcdItem(owner_, id), out);
    return S_OK;
  }
  // The wanted position is ignored, since the map orders the items by id.
  HRESULT AddNewAt(VARIANT, VARIANT* out) override { return AddNew(out); }
  HRESULT Remove(VARIANT item) override {
    const std::u16string id = IdOf(item);
    owner_->log.Add("Remove", win32::Utf16ToUtf8(id));
    // Erasing drops the map entry only; item objects already handed out stay valid until released.
    // An unknown id is an error with a description.
    if (!owner_->script.items.erase(id))
      return com::ReportError(E_INVALIDARG, u"No item with this id.", u"AcdConfigurator.Collection");
    return S_OK;
  }
  HRESULT RemoveAt(VARIANT pos) override { return Remove(pos); }
  HRESULT get_ConfigSheet(long parent, IConfigSheet** out) override { return AcdMakeSheet(owner_, kind_, parent, out); }

 private:
  // The id named by a BSTR or carried by an item object.
  static std::u16string IdOf(const VARIANT& v) {
    if (v.vt == VT_BSTR && v.bstrVal) return v.bstrVal;
    if (v.vt == VT_DISPATCH && v.pdispVal) {
      IqelObject* item = nullptr;
      // Goes through the interface and not a cast, because the variant can carry any dispatch
      // object. One that is no IqelObject ends in the empty id below.
      if (SUCCEEDED(v.pdispVal->QueryInterface(IID_IqelObject, reinterpret_cast<void**>(&item)))) {
        BSTR id = nullptr;
        item->get_Id(&id);
        std::u16string text = id ? id : u"";
        // get_Id allocated the string and QueryInterface added a reference; both are given back
        // once the text is copied.
        SysFreeString(id);
        item->Release();
        return text;
      }
    }
    return {};
  }
  static void Hand(AcdItem* item, VARIANT* out) {
    out->vt = VT_DISPATCH;
    out->pdispVal = item;  // the item's first reference goes to the caller
  }
  AcdConfiguratorStandIn* owner_;
  std::u16string kind_;
};

// Each getter call makes a new collection object, and repeated calls still show the same items
// because these live in the script.
class AcdObjects : public IqelObjects, AcdRefCounted {
 public:
  explicit AcdObjects(AcdConfiguratorStandIn* owner) : owner_(owner) {}
  ACD_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IqelObjects) return AcdAnswer<IqelObjects>(this, ppv);
    return E_NOINTERFACE;
  }
  HRESULT GetQueueAgents(IDynamicCollection** out) override { return Make(u"QueueAgents", out); }
  HRESULT GetACDGroups(IDynamicCollection** out) override { return Make(u"ACDGroups", out); }
  HRESULT GetACDLoopPlaybackFiles(IDynamicCollection** out) override { return Make(u"ACDLoopPlaybackFiles", out); }
  HRESULT GetACDSkills(IDynamicCollection** out) override { return Make(u"ACDSkills", out); }
  HRESULT GetUserGroups(IStaticCollection** out) override {
    // Make fills a dynamic collection pointer, while this getter hands out the static interface,
    // so the conversion needs a local in between.
    IDynamicCollection* c = nullptr;
    const HRESULT hr = Make(u"UserGroups", &c);
    if (out) *out = c;
    return hr;
  }
  HRESULT GetUsers(IDynamicCollection** out) override { return Make(u"Users", out); }
  HRESULT GetCalendarProfiles(IDynamicCollection** out) override { return Make(u"CalendarProfiles", out); }
  HRESULT GetDayProfiles(IDynamicCollection** out) override { return Make(u"DayProfiles", out); }

 private:
  HRESULT Make(const char16_t* kind, IDynamicCollection** out) {
    if (!out) return E_POINTER;
    // The method name is rebuilt from the kind: Users is recorded as "GetUsers()".
    owner_->log.Add(std::string("Get") + win32::Utf16ToUtf8(kind));
    *out = new AcdCollection(owner_, kind);
    return S_OK;
  }
  AcdConfiguratorStandIn* owner_;
};

class AcdLogin : public ITpxLogin, public ISupportErrorInfo, AcdRefCounted {
 public:
  explicit AcdLogin(AcdConfiguratorStandIn* owner) : owner_(owner) {}
  ACD_REFCOUNT
  ACD_DISPATCH_STUBS
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITpxLogin) return AcdAnswer<ITpxLogin>(this, ppv);
    if (riid == IID_ISupportErrorInfo) return AcdAnswer<ISupportErrorInfo>(this, ppv);
    return E_NOINTERFACE;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
  HRESULT Login(BSTR profile, IqelObjects** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Logged before the result is looked at, so refused logins are on record too.
    owner_->log.Add("Login", profile);
    const HRESULT hr = owner_->script.loginResult;
    // On failure `out` stays null and the script's text becomes the error description. Any success
    // code in the script ends in S_OK.
    if (FAILED(hr)) return com::ReportError(hr, owner_->script.loginError.c_str(), u"AcdConfigurator.TpxLogin");
    *out = new AcdObjects(owner_);
    return S_OK;
  }
  HRESULT AlternativeLogin(BSTR server, BSTR user, long, BSTR, IqelObjects** out) override {
    owner_->log.Add("AlternativeLogin", server, user);  // the password value is not recorded
    // Shares the scripted result, and so leaves two log lines: AlternativeLogin with server and
    // user, then Login with the user.
    return Login(user, out);
  }

 private:
  AcdConfiguratorStandIn* owner_;
};

class AcdFactory : public IClassFactory, AcdRefCounted {
 public:
  explicit AcdFactory(AcdConfiguratorStandIn* owner) : owner_(owner) {}
  ACD_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) return AcdAnswer<IClassFactory>(this, ppv);
    return E_NOINTERFACE;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The objects keep their own reference count and cannot be part of an outer object.
    if (outer) return CLASS_E_NOAGGREGATION;
    owner_->log.Add("CreateInstance");
    auto* login = new AcdLogin(owner_);
    const HRESULT hr = login->QueryInterface(riid, ppv);
    // Drops the reference from new. After a successful query the caller's reference keeps the
    // object alive; after a failed one this deletes it.
    login->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  AcdConfiguratorStandIn* owner_;
};

#undef ACD_REFCOUNT
#undef ACD_DISPATCH_STUBS

}  // namespace

AcdConfiguratorStandIn::AcdConfiguratorStandIn() {
  auto* factory = new AcdFactory(this);
  // Keeps the factory's first reference until the destructor; the registration holds one of its
  // own.
  factory_ = static_cast<IClassFactory*>(factory);
  // Multiple use lets one registration serve any number of creations. The cookie stays 0 if
  // registering fails, which the destructor checks.
  CoRegisterClassObject(CLSID_TpxLogin, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

AcdConfiguratorStandIn::~AcdConfiguratorStandIn() {
  // Revoked first, so that COM gives up its reference and can no longer reach the factory, which
  // points to this object.
  if (cookie_) CoRevokeClassObject(cookie_);
  factory_->Release();
}

int AcdConfiguratorStandIn::LiveObjects() const { return g_acdLive.load() - 1; }  // less the factory

}  // namespace standins
