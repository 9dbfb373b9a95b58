// The configuration wizard's objects as the client uses them: the login object (created by class
// id with CLSCTX_ALL), the object set, the collections and the configuration sheets. The
// interfaces are the wizard's own; AcdConfiguratorStandIn registers a stand-in of the login class
// in this process for as long as it lives, answering as its script says and recording the calls.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client_standins/call_log.h"
#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/oleauto.h"

inline constexpr CLSID CLSID_TpxLogin = {0x4560A11C, 0x18EA, 0x427D, {0x90, 0x37, 0x30, 0xEC, 0x57, 0xB0, 0x7F, 0x76}};
inline constexpr IID IID_ITpxLogin = {0xF0DC2EF5, 0x11C9, 0x4DC5, {0x9D, 0x18, 0xE9, 0x8D, 0xE3, 0x76, 0xF6, 0xD2}};
inline constexpr IID IID_IqelObjects = {0x34D5CC76, 0x30B1, 0x4933, {0x93, 0x0F, 0xD4, 0x17, 0x51, 0x52, 0xFC, 0xB7}};
inline constexpr IID IID_IStaticCollection = {0xAFE971C9, 0x19AA, 0x473E, {0xB0, 0x0B, 0x31, 0x67, 0xF5, 0xA8, 0x86, 0x46}};
inline constexpr IID IID_IDynamicCollection = {0x587E1BB7, 0x1CE9, 0x4273, {0x9C, 0xF4, 0x9D, 0x7D, 0x8C, 0xD4, 0xF9, 0xAC}};
inline constexpr IID IID_IConfigSheetSupport = {0x4DF9756B, 0xA853, 0x42C0, {0x9C, 0x29, 0xB0, 0xFC, 0x73, 0x6C, 0x31, 0x74}};
inline constexpr IID IID_IConfigSheet = {0x796D629A, 0x3821, 0x429E, {0xA4, 0x6A, 0x9D, 0x80, 0x4C, 0x4C, 0x60, 0x34}};
inline constexpr IID IID_IqelObject = {0xD72BF762, 0x43B3, 0x4FD6, {0xB8, 0x1D, 0xEE, 0x45, 0x27, 0x37, 0xF6, 0xFD}};

struct IConfigSheet : IUnknown {
  // S_OK when the user confirmed.
  virtual HRESULT Show() = 0;
};

struct IConfigSheetSupport : IUnknown {
  virtual HRESULT get_ConfigSheet(long lParentWindow, IConfigSheet** ppcfgsheet) = 0;
};

struct IqelObject : IDispatch {
  virtual HRESULT get_Id(BSTR* pbstr) = 0;
  virtual HRESULT put_Id(BSTR bstr) = 0;
  virtual HRESULT get_Name(BSTR* pbstr) = 0;
  virtual HRESULT put_Name(BSTR bstr) = 0;
};

struct IStaticCollection : IDispatch {
  virtual HRESULT get_Count(long* plCount) = 0;
  virtual HRESULT Item(VARIANT varPos, VARIANT* pvarItem) = 0;
  virtual HRESULT get__NewEnum(IUnknown** ppunkEnum) = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT GetEntriesUpdateId(unsigned long* pulUpdateId, unsigned int* puiEntriesNumber) = 0;
  virtual HRESULT ClearItem(VARIANT varItem) = 0;
};

struct IDynamicCollection : IStaticCollection {
  virtual HRESULT Add(VARIANT varItem) = 0;
  virtual HRESULT AddAt(VARIANT varPos, VARIANT varItem) = 0;
  virtual HRESULT AddNew(VARIANT* pvarItem) = 0;
  virtual HRESULT AddNewAt(VARIANT varPos, VARIANT* pvarItem) = 0;
  virtual HRESULT Remove(VARIANT varItem) = 0;
  virtual HRESULT RemoveAt(VARIANT varPos) = 0;
};

struct IqelObjects : IUnknown {
  virtual HRESULT GetQueueAgents(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetACDGroups(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetACDLoopPlaybackFiles(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetACDSkills(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetUserGroups(IStaticCollection** ppcol) = 0;
  virtual HRESULT GetUsers(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetCalendarProfiles(IDynamicCollection** ppcol) = 0;
  virtual HRESULT GetDayProfiles(IDynamicCollection** ppcol) = 0;
};

struct ITpxLogin : IDispatch {
  virtual HRESULT Login(BSTR bstrProfileName, IqelObjects** ppobj) = 0;
  virtual HRESULT AlternativeLogin(BSTR bstrServerName, BSTR bstrUserName, long lPasswordValue, BSTR bstrHashSec,
                                   IqelObjects** ppobj) = 0;
};

DECLARE_INTERFACE_IID(IConfigSheet);
DECLARE_INTERFACE_IID(IConfigSheetSupport);
DECLARE_INTERFACE_IID(IqelObject);
DECLARE_INTERFACE_IID(IStaticCollection);
DECLARE_INTERFACE_IID(IDynamicCollection);
DECLARE_INTERFACE_IID(IqelObjects);
DECLARE_INTERFACE_IID(ITpxLogin);

namespace standins {

// How the stand-in answers. A failure comes with error information (the description given).
struct AcdConfiguratorScript {
  HRESULT loginResult = S_OK;
  std::u16string loginError;
  // What the next configuration sheets' Show answer: S_OK confirmed, S_FALSE cancelled, or a
  // failure with `showError` as its description.
  HRESULT showResult = S_OK;
  std::u16string showError;
  // The items of every collection: id to name.
  std::map<std::u16string, std::u16string> items;
};

// Made on a thread that has initialised COM; the objects it hands out are released before it goes.
class AcdConfiguratorStandIn {
 public:
  AcdConfiguratorStandIn();
  ~AcdConfiguratorStandIn();
  AcdConfiguratorStandIn(const AcdConfiguratorStandIn&) = delete;
  AcdConfiguratorStandIn& operator=(const AcdConfiguratorStandIn&) = delete;

  AcdConfiguratorScript script;
  CallLog log;
  // Objects of the stand-in still referenced (0 once the caller released everything).
  int LiveObjects() const;

 private:
  DWORD cookie_ = 0;
  IUnknown* factory_ = nullptr;
};

}  // namespace standins
