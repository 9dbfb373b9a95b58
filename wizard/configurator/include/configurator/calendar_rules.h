// Calendar rules: fields of a calendar profile's "TIMEPROFILE" entry whose key names a kind of
// day (OTHERWISE, Dnn, SU..SA, MMDD, YYYYMMDD) and whose value is the Id of a day profile.
#pragma once

#include <string>

#include "configurator/day_profiles.h"
#include "win32/locale.h"

inline constexpr IID IID_ICalendarRule = {0xFF9379C3, 0xFD81, 0x4735, {0x90, 0xD1, 0x39, 0x80, 0x36, 0xAC, 0x37, 0xF3}};

struct ICalendarRule : IqelObject {
  virtual HRESULT get_Type(long* v) = 0;
  virtual HRESULT put_Type(long v) = 0;
  virtual HRESULT get_Date(DATE* v) = 0;
  virtual HRESULT put_Date(DATE v) = 0;
  virtual HRESULT get_DayProfile(IDayProfile** v) = 0;
  virtual HRESULT put_DayProfile(IDayProfile* v) = 0;
  // Type and date at once: a stored rule moves from its key to the new one in one step.
  virtual HRESULT SetTypeAndDate(long type, DATE date) = 0;
};

DECLARE_INTERFACE_IID(ICalendarRule);

BEGIN_DISP_TABLE(ICalendarRule)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
END_DISP_TABLE();

namespace configurator {

// The kinds of day.
enum RuleType : long { kRuleOtherwise = 0, kRuleMonthly = 1, kRuleWeekly = 2, kRuleYearly = 3, kRuleDate = 4 };

// The key of a rule of `type` on `date` ("" for an unknown type or a date without calendar day).
std::string RuleKey(long type, DATE date);
// Reads a key: its type and a date that carries its day (a day of the month keeps its day and a
// month and day keep theirs, whatever the month or year of `today`). False for no rule key.
bool ParseRuleKey(const std::string& key, long& type, DATE& date, DATE today);
// Whether the loader takes a field as a rule.
bool IsRuleKey(const std::string& key);
// The display text of a rule in `locale`; E_FAIL or E_INVALIDARG for a date that has none.
HRESULT RuleDisplayText(LCID locale, long type, DATE date, std::string& text);
// A calendar date as a DATE, and back; false for none.
bool DateOfDay(int year, int month, int day, DATE& out);
bool DayOfDate(DATE date, int& year, int& month, int& day, int& weekday);  // weekday 0 Sunday

// The bottom layer of a rule.
class ATL_NO_VTABLE CalendarRuleDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                           public ServiceContainer,
                                           public IDispatchImpl<ICalendarRule>,
                                           public DatabasePart {
 public:
  CONFIGURATOR_DATABASE_PART(CalendarRuleDatabase, ICalendarRule)

  CalendarRuleDatabase();
  void FinalRelease();
  IUnknown* ContainerUnknown() override { return GetUnknown(); }

  HRESULT get_Id(BSTR* v) override;
  HRESULT put_Id(BSTR v) override;
  HRESULT get_Name(BSTR*) override { return E_UNEXPECTED; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Type(long* v) override;
  HRESULT put_Type(long v) override;
  HRESULT get_Date(DATE* v) override;
  HRESULT put_Date(DATE v) override;
  HRESULT get_DayProfile(IDayProfile** v) override;
  HRESULT put_DayProfile(IDayProfile* v) override;
  HRESULT SetTypeAndDate(long type, DATE date) override;

 private:
  // Writes the rule's field under `newKey` and deletes its old key; refuses to take the key of
  // another field of the entry. On success the rule's key is `newKey`.
  HRESULT Move(const std::string& newKey);
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  CComPtr<IDayProfile> dayProfile_;
  long type_ = kRuleOtherwise;
  bool typeSet_ = false, dateSet_ = false;
  std::string key_;
  DATE date_ = 0;
};

// A working layer of a rule; its transaction carries one on the rule's day profile.
class ATL_NO_VTABLE CalendarRuleTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                              public IDispatchImpl<ICalendarRule>,
                                              public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(CalendarRuleTransaction, ICalendarRule)

  void FinalRelease();
  HRESULT AttachParent(IUnknown* parent) override;
  HRESULT CopyState(bool toParent) override;
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR*) override { return E_UNEXPECTED; }
  HRESULT put_Name(BSTR v) override { return parent_->put_Name(v); }
  HRESULT get_Type(long* v) override;
  HRESULT put_Type(long v) override;
  HRESULT get_Date(DATE* v) override;
  HRESULT put_Date(DATE v) override;
  HRESULT get_DayProfile(IDayProfile** v) override;
  HRESULT put_DayProfile(IDayProfile* v) override;
  HRESULT SetTypeAndDate(long type, DATE date) override;

 private:
  CComPtr<ICalendarRule> parent_;
  long type_ = 0;
  DATE date_ = 0;
  HeldTransaction dayProfile_;  // the day profile's transaction while this layer holds one
  bool given_ = false;          // that day profile was put on this layer, not taken from the rule
};

// One rule: the outer object over its layers; its name is its display text.
class ATL_NO_VTABLE CalendarRule : public LayeredObject<ICalendarRule> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(CalendarRule, ICalendarRule)

  HRESULT get_Name(BSTR* v) override;
  HRESULT get_Type(long* v) override { return top_->get_Type(v); }
  HRESULT put_Type(long v) override { return top_->put_Type(v); }
  HRESULT get_Date(DATE* v) override { return top_->get_Date(v); }
  HRESULT put_Date(DATE v) override { return top_->put_Date(v); }
  HRESULT get_DayProfile(IDayProfile** v) override { return top_->get_DayProfile(v); }
  HRESULT put_DayProfile(IDayProfile* v) override { return top_->put_DayProfile(v); }
  HRESULT SetTypeAndDate(long type, DATE date) override { return top_->SetTypeAndDate(type, date); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<CalendarRuleDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<CalendarRuleTransaction>(out); }
};

// The rules of one calendar profile: the other rules in the directory's order, then the weekly
// ones from Monday to Sunday.
class ATL_NO_VTABLE CalendarRules : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(CalendarRules)
  // A VT_BSTR position is a rule's key.
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ItemTransactionsCollection>(out); }
};

}  // namespace configurator
