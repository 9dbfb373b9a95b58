// Day profiles: entries of class "TIMEPROFILE" in domain "$SYSTEM" whose class value (the Id)
// begins with "#", with a "NAME" field and one field per time range. The entry base below is
// shared with the calendar profiles, which live in the same class.
#pragma once

#include <string>
#include <vector>

#include "configurator/time_ranges.h"

inline constexpr IID IID_IDayProfile = {0xA18939B1, 0x5BCA, 0x49ED, {0x82, 0x1C, 0x4B, 0x7D, 0x81, 0xC6, 0x3F, 0x8E}};
inline constexpr IID IID_IDayProfiles = {0x5D3B6E21, 0x7A4C, 0x4E0F, {0x9B, 0x61, 0x2C, 0x84, 0x1A, 0x70, 0xD3, 0x5E}};

struct IDayProfile : IqelObject {
  virtual HRESULT get_DefaultTimeRange(ITimeRange** out) = 0;
  virtual HRESULT get_TimeRanges(IDynamicCollection** out) = 0;
};

struct IDayProfiles : IDispatch {
  virtual HRESULT FindById(BSTR id, IDayProfile** out) = 0;
};

DECLARE_INTERFACE_IID(IDayProfile);
DECLARE_INTERFACE_IID(IDayProfiles);

BEGIN_DISP_TABLE(IDayProfile)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
END_DISP_TABLE();

BEGIN_DISP_TABLE(IDayProfiles)
DISP_METHOD_RET(1, u"FindById", FindById)
END_DISP_TABLE();

namespace configurator {

// The bottom layer of a "TIMEPROFILE" entry with a name and a collection of its fields (time
// ranges or calendar rules). It passes the correlation database on to that collection bound to
// this entry: an empty class value means this entry's Id.
class ATL_NO_VTABLE TimeProfileEntry : public CComObjectRootEx<CComSingleThreadModel>,
                                       public ServiceContainer,
                                       public ICorrelationDatabaseFwd,
                                       public IqelObjectsFwd,
                                       public DatabasePart {
 public:
  TimeProfileEntry();
  ~TimeProfileEntry() override;
  void FinalRelease();
  HRESULT GetTarget(ICorrelationDatabase** out) override { return FirstSink(out); }
  HRESULT GetTarget(IqelObjects** out) override { return FirstSink(out); }

  HRESULT DeleteObject(BSTR name, BSTR classname, BSTR classvalue) override;
  HRESULT DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) override;
  HRESULT ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) override;
  HRESULT FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) override;
  HRESULT FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                         BSTR* nextclassvalue) override;
  HRESULT NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                    BSTR* value) override;
  HRESULT NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname, BSTR placeholder,
                      BSTR* value) override;
  HRESULT WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) override;

 protected:
  HRESULT GetId(BSTR* v);
  // Once only: E_UNEXPECTED when the entry has an Id.
  HRESULT PutId(BSTR v);
  // The stored "NAME": S_FALSE and an empty text when there is none (or no Id yet).
  HRESULT GetName(BSTR* v);
  // The first name makes the Id: a unique class value from `idText`. An empty name is refused.
  HRESULT PutName(BSTR v, const std::string& idText);
  // The field collection, made on first use by `create` and given this part's `services`.
  HRESULT Fields(HRESULT (*create)(IDynamicCollection**), std::vector<const IID*> services, IDynamicCollection** out);

 private:
  // An empty class value means this entry; false when the entry has no Id yet.
  bool Bound(BSTR classvalue, BSTR& bound) const;
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  ObjectId id_;
  ServedCollection fields_;
};

// The bottom layer of a day profile.
class ATL_NO_VTABLE DayProfileDatabase : public TimeProfileEntry, public IDispatchImpl<IDayProfile> {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(DayProfileDatabase)
  COM_INTERFACE_ENTRY(ITransaction)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  COM_INTERFACE_ENTRY(IDayProfile)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY2(IDispatch, IDayProfile)
  END_COM_MAP()

  IUnknown* ContainerUnknown() override { return GetUnknown(); }
  HRESULT get_Id(BSTR* v) override { return GetId(v); }
  HRESULT put_Id(BSTR v) override { return PutId(v); }
  HRESULT get_Name(BSTR* v) override { return GetName(v); }
  HRESULT put_Name(BSTR v) override { return PutName(v, "#" + NarrowText(v)); }
  HRESULT get_DefaultTimeRange(ITimeRange** out) override;
  HRESULT get_TimeRanges(IDynamicCollection** out) override;
};

// A working layer of a named entry (interface I): its own copy of the name, and while a
// transaction is open, the transaction of the entry's field collection, begun and ended with it.
template <class I>
class ATL_NO_VTABLE EntryTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                       public IDispatchImpl<I>,
                                       public TransactionPart {
 public:
  void FinalRelease() {
    fields_.Reset();
    SysFreeString(name_);
    name_ = nullptr;
    parent_.Release();
  }
  HRESULT AttachParent(IUnknown* parent) override { return QueryInterfaceInto(parent, parent_); }
  HRESULT CopyState(bool toParent) override {
    if (toParent) return parent_->put_Name(name_);
    BSTR name = nullptr;
    const HRESULT hr = parent_->get_Name(&name);
    if (FAILED(hr)) return hr;
    SysFreeString(name_);
    name_ = name;
    return S_OK;
  }
  HRESULT Begin() override {
    CComPtr<IDynamicCollection> fields;
    HRESULT hr = ParentFields(&fields);
    if (SUCCEEDED(hr)) hr = fields_.Begin(fields);
    return FAILED(hr) ? hr : TransactionPart::Begin();
  }
  // The name first, then the fields.
  HRESULT Commit() override {
    const HRESULT hr = TransactionPart::Commit();
    return FAILED(hr) || !fields_.Get() ? hr : fields_.Commit();
  }
  HRESULT Rollback() override { return fields_.Rollback(); }

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override {
    if (!v) return E_POINTER;
    if (!opened_) return parent_->get_Name(v);
    *v = CopyBstr(name_);
    return S_OK;
  }
  HRESULT put_Name(BSTR v) override { return SetString(name_, v); }

 protected:
  // The field collection of the layer below.
  virtual HRESULT ParentFields(IDynamicCollection** out) = 0;
  // The field collection whose transaction this layer holds.
  HRESULT Fields(IDynamicCollection** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!fields_.Get()) return E_UNEXPECTED;
    return fields_.Get()->QueryInterface(IID_IDynamicCollection, reinterpret_cast<void**>(out));
  }
  CComPtr<I> parent_;

 private:
  BSTR name_ = nullptr;
  HeldTransaction fields_;
};

// A working layer of a day profile; its transaction carries one on the time ranges.
class ATL_NO_VTABLE DayProfileTransaction : public EntryTransaction<IDayProfile> {
 public:
  CONFIGURATOR_TRANSACTION_PART(DayProfileTransaction, IDayProfile)

  HRESULT get_DefaultTimeRange(ITimeRange**) override { return E_NOTIMPL; }
  HRESULT get_TimeRanges(IDynamicCollection** out) override { return Fields(out); }

 protected:
  HRESULT ParentFields(IDynamicCollection** out) override { return parent_->get_TimeRanges(out); }
};

// One day profile: the outer object over its layers.
class ATL_NO_VTABLE DayProfile : public LayeredObject<IDayProfile> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(DayProfile, IDayProfile)

  HRESULT get_DefaultTimeRange(ITimeRange** out) override { return top_->get_DefaultTimeRange(out); }
  HRESULT get_TimeRanges(IDynamicCollection** out) override { return top_->get_TimeRanges(out); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<DayProfileDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<DayProfileTransaction>(out); }
};

// Every day profile on the server; loads as soon as the correlation database is advised.
class ATL_NO_VTABLE DayProfiles : public CComObjectRootEx<CComSingleThreadModel>,
                                  public TransactionCollection,
                                  public IDispatchImpl<IDayProfiles> {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(DayProfiles)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY2(IDispatch, IDynamicCollection)
  COM_INTERFACE_ENTRY(IDayProfiles)
  COM_INTERFACE_ENTRY(IConfigSheetSupport)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()
  HRESULT FinalConstruct() { return TransactionStack::FinalConstruct(); }
  void FinalRelease() { TransactionCollection::FinalRelease(); }

  // A VT_BSTR position is a day profile's Id.
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  HRESULT FindById(BSTR id, IDayProfile** out) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ItemTransactionsCollection>(out); }
};

// The entries of ("$SYSTEM", "TIMEPROFILE") with a "NAME" field, in the directory's order:
// `each`(class value) for every one; S_OK at the end, or the first error.
template <class Each>
HRESULT WalkTimeProfiles(ICorrelationDatabase* db, Each each) {
  OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), key("NAME");
  BSTR from = NewBstr(""), value = NewBstr("");
  HRESULT hr = S_OK;
  for (;;) {
    BSTR next = nullptr;
    hr = db->FindNextObject(domain, cls, from, key, &value, &next);
    if (FAILED(hr)) break;
    SysFreeString(from);
    from = next;
    hr = each(NarrowText(next));
    if (FAILED(hr)) break;
  }
  SysFreeString(from);
  SysFreeString(value);
  return hr == kNoMoreItems ? S_OK : hr;
}

// The update pair of a set of entries: every field counts 1, the update id is the largest
// update number of all fields. Walks stop early at an error, which is not reported.
void CountEntryFields(ICorrelationDatabase* db, const std::string& classvalue, unsigned long& updateId,
                      unsigned int& count);

}  // namespace configurator
