// The login object that a host creates by class id, and the server connection object that a
// successful login hands back as IqelObjects: the configurator's one door to the server.
#pragma once

#include <memory>
#include <vector>

#include "atl/atlcom.h"
#include "configurator/client_library.h"
#include "configurator/correlation_database.h"
#include "configurator/dynamic_collection.h"
#include "configurator/interfaces.h"

BEGIN_DISP_TABLE(ITpxLogin)
DISP_METHOD_RET(1, u"Login", Login)
DISP_METHOD_RET(2, u"AlternativeLogin", AlternativeLogin)
END_DISP_TABLE();

BEGIN_DISP_TABLE(ITpx)
DISP_METHOD_RET(1, u"GetProfileName", GetProfileName)
DISP_METHOD_RET(2, u"GetServerName", GetServerName)
DISP_METHOD_RET(3, u"GetUserName", GetUserName)
DISP_METHOD_RET(4, u"GetPasswordValue", GetPasswordValue)
END_DISP_TABLE();

namespace configurator {

CAtlModule* ConfiguratorModule();

// Forwards the correlation database to a target (the connection object's own part).
class ICorrelationDatabaseFwd : public ICorrelationDatabase {
 public:
  HRESULT DeleteObject(BSTR name, BSTR classname, BSTR classvalue) override;
  HRESULT DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) override;
  HRESULT CreateUniqueValue(BSTR name, BSTR classname, BSTR text, BSTR* value) override;
  HRESULT ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) override;
  HRESULT FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) override;
  HRESULT FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                         BSTR* nextclassvalue) override;
  HRESULT NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                    BSTR* value) override;
  HRESULT NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname, BSTR placeholder,
                      BSTR* value) override;
  HRESULT WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) override;
  HRESULT Sync(BSTR name) override;

  virtual ~ICorrelationDatabaseFwd() = default;
  // The target with one added reference; E_UNEXPECTED when none is held.
  virtual HRESULT GetTarget(ICorrelationDatabase** out);

 protected:
  ICorrelationDatabase* target_ = nullptr;  // a part of this object: not counted
};

// The server connection object: one per login.
class ATL_NO_VTABLE Tpx : public CComObjectRootEx<CComSingleThreadModel>,
                          public ICorrelationDatabaseFwd,
                          public IDispatchImpl<ITpx>,
                          public IDispatchImpl<ITpxLogin>,
                          public IqelObjects {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_NOT_AGGREGATABLE(Tpx)
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(Tpx)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  COM_INTERFACE_ENTRY2(IDispatch, ITpx)
  COM_INTERFACE_ENTRY(IqelObjects)
  COM_INTERFACE_ENTRY(ITpx)
  COM_INTERFACE_ENTRY(ITpxLogin)
  END_COM_MAP()

  Tpx();
  ~Tpx() override;
  HRESULT FinalConstruct();
  void FinalRelease();

  // ITpx
  HRESULT GetProfileName(BSTR* value) override;
  HRESULT GetServerName(BSTR* value) override;
  HRESULT GetUserName(BSTR* value) override;
  HRESULT GetPasswordValue(long* value) override;
  // ITpxLogin
  HRESULT Login(BSTR bstrProfileName, IqelObjects** ppobj) override;
  HRESULT AlternativeLogin(BSTR bstrServerName, BSTR bstrUserName, long lPasswordValue, BSTR bstrHashSec,
                           IqelObjects** ppobj) override;
  // IqelObjects
  HRESULT GetQueueAgents(IDynamicCollection** ppcol) override;
  HRESULT GetACDGroups(IDynamicCollection** ppcol) override;
  HRESULT GetACDLoopPlaybackFiles(IDynamicCollection** ppcol) override;
  HRESULT GetACDSkills(IDynamicCollection** ppcol) override;
  HRESULT GetUserGroups(IStaticCollection** ppcol) override;
  HRESULT GetUsers(IDynamicCollection** ppcol) override;
  HRESULT GetCalendarProfiles(IDynamicCollection** ppcol) override;
  HRESULT GetDayProfiles(IDynamicCollection** ppcol) override;

  // Connection objects alive in this process.
  static int LiveObjects();

 private:
  HRESULT Start();
  HRESULT Handout(IqelObjects** ppobj);
  // A process logs in once; a later connection object shares that login and its record.
  HRESULT ShareLogin(IqelObjects** ppobj);
  // A collection made once, with this object's services advised on it. The advises do not
  // keep this object alive: each is followed by one release and preceded by one reference when
  // it is taken back.
  struct WiredCollection {
    CComPtr<IUnknown> collection;
    std::vector<const IID*> services;
    std::vector<DWORD> cookies;
  };
  HRESULT Wired(WiredCollection& slot, HRESULT (*create)(IUnknown**), REFIID iid, void** out);
  void Unwire(WiredCollection& slot);

  ClientLibrary& library_;
  LoginInfo record_;
  std::unique_ptr<CorrelationDatabase> database_;
  bool sharing_ = false;  // holds a share of the process's login session
  WiredCollection queueAgents_;
  WiredCollection acdGroups_;
  WiredCollection acdSkills_;
  WiredCollection users_;
  WiredCollection userGroups_;
  WiredCollection calendarProfiles_;
  WiredCollection dayProfiles_;
};

// The login object (not aggregatable).
class ATL_NO_VTABLE TpxLogin : public CComObjectRootEx<CComSingleThreadModel>,
                               public CComCoClass<TpxLogin, &CLSID_TpxLogin>,
                               public IDispatchImpl<ITpxLogin> {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  static HRESULT UpdateRegistry(BOOL bRegister);
  DECLARE_NOT_AGGREGATABLE(TpxLogin)
  BEGIN_COM_MAP(TpxLogin)
  COM_INTERFACE_ENTRY(ITpxLogin)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT Login(BSTR bstrProfileName, IqelObjects** ppobj) override;
  HRESULT AlternativeLogin(BSTR bstrServerName, BSTR bstrUserName, long lPasswordValue, BSTR bstrHashSec,
                           IqelObjects** ppobj) override;
};

}  // namespace configurator
