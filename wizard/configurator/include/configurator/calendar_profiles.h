// Calendar profiles: entries of class "TIMEPROFILE" in domain "$SYSTEM" whose class value (the
// Id) does not begin with "#", with a "NAME" field and one field per calendar rule.
#pragma once

#include "configurator/calendar_rules.h"

inline constexpr IID IID_ICalendarProfile = {0x507D8A4E, 0x4427, 0x4D26, {0x93, 0xA4, 0xA8, 0xC7, 0x12, 0xC4, 0xC9, 0x04}};
inline constexpr CLSID CLSID_CalendarProfiles = {0xE563FD0E, 0x25D7, 0x4108, {0xB1, 0x94, 0x12, 0x83, 0xB0, 0x1C, 0xF7, 0xBA}};

struct ICalendarProfile : IqelObject {
  virtual HRESULT get_CalendarRules(IDynamicCollection** out) = 0;
};

DECLARE_INTERFACE_IID(ICalendarProfile);

BEGIN_DISP_TABLE(ICalendarProfile)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
END_DISP_TABLE();

namespace configurator {

// The class value a calendar profile's name asks for: the name without leading "#", which
// would make the profile a day profile.
std::string CalendarProfileIdText(const std::string& name);

// The bottom layer of a calendar profile.
class ATL_NO_VTABLE CalendarProfileDatabase : public TimeProfileEntry, public IDispatchImpl<ICalendarProfile> {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(CalendarProfileDatabase)
  COM_INTERFACE_ENTRY(ITransaction)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  COM_INTERFACE_ENTRY(ICalendarProfile)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY2(IDispatch, ICalendarProfile)
  COM_INTERFACE_ENTRY(IqelObjects)
  END_COM_MAP()

  IUnknown* ContainerUnknown() override { return GetUnknown(); }
  HRESULT get_Id(BSTR* v) override { return GetId(v); }
  HRESULT put_Id(BSTR v) override { return PutId(v); }
  HRESULT get_Name(BSTR* v) override { return GetName(v); }
  HRESULT put_Name(BSTR v) override { return PutName(v, CalendarProfileIdText(NarrowText(v))); }
  HRESULT get_CalendarRules(IDynamicCollection** out) override;
};

// A working layer of a calendar profile; its transaction carries one on the rules.
class ATL_NO_VTABLE CalendarProfileTransaction : public EntryTransaction<ICalendarProfile> {
 public:
  CONFIGURATOR_TRANSACTION_PART(CalendarProfileTransaction, ICalendarProfile)

  HRESULT get_CalendarRules(IDynamicCollection** out) override { return Fields(out); }

 protected:
  HRESULT ParentFields(IDynamicCollection** out) override { return parent_->get_CalendarRules(out); }
};

// One calendar profile: the outer object over its layers.
class ATL_NO_VTABLE CalendarProfile : public LayeredObject<ICalendarProfile> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(CalendarProfile, ICalendarProfile)

  HRESULT get_CalendarRules(IDynamicCollection** out) override { return top_->get_CalendarRules(out); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<CalendarProfileDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<CalendarProfileTransaction>(out); }
};

// Every calendar profile on the server; loads once the correlation database and the object
// factory are both advised.
class ATL_NO_VTABLE CalendarProfiles : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(CalendarProfiles)

  // The calendar profiles sheet on this collection and the connection's day profiles.
  HRESULT CreateSheet(HWND parent, ConfigurationSheet** out) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ItemTransactionsCollection>(out); }
};

}  // namespace configurator
