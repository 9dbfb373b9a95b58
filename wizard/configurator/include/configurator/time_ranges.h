// The time ranges of a day profile: one field of the day profile's "TIMEPROFILE" entry per range,
// keyed "HHMM-HHMM" (the end inclusive to its last second) or "OTHERWISE", whose value is the
// state and up to three actions: "STATE|PLA=file,FOR=target,ROU=keyword".
#pragma once

#include <string>

#include "configurator/correlation_database.h"
#include "configurator/transaction.h"
#include "configurator/users.h"

inline constexpr IID IID_ITimeRange = {0x112DD9CB, 0xF7C0, 0x445A, {0x9D, 0xDA, 0x52, 0x65, 0xB2, 0x62, 0x66, 0xC5}};

struct ITimeRange : IqelObject {
  virtual HRESULT get_EndTime(DATE* v) = 0;
  virtual HRESULT put_EndTime(DATE v) = 0;
  virtual HRESULT get_Forward(BSTR* v) = 0;
  virtual HRESULT put_Forward(BSTR v) = 0;
  virtual HRESULT get_Playback(BSTR* v) = 0;
  virtual HRESULT put_Playback(BSTR v) = 0;
  virtual HRESULT get_Routing(long* v) = 0;
  virtual HRESULT put_Routing(long v) = 0;
  virtual HRESULT get_RoutingModes(SAFEARRAY** v) = 0;
  virtual HRESULT get_StartTime(DATE* v) = 0;
  virtual HRESULT put_StartTime(DATE v) = 0;
  virtual HRESULT get_State(BSTR* v) = 0;
  virtual HRESULT put_State(BSTR v) = 0;
};

DECLARE_INTERFACE_IID(ITimeRange);

BEGIN_DISP_TABLE(ITimeRange)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
END_DISP_TABLE();

namespace configurator {

// The key of the range that covers every time no other range covers.
inline constexpr const char* kOtherwiseKey = "OTHERWISE";
// The directory's class of calendar profiles, day profiles and their fields, in domain "$SYSTEM".
inline constexpr const char* kTimeProfileDomain = "$SYSTEM";
inline constexpr const char* kTimeProfileClass = "TIMEPROFILE";

// ---- stored form -------------------------------------------------------------------------------

// The parts of a range's value.
struct TimeRangeValue {
  std::string state, playback, forward, routing;  // routing: the raw keyword
};

enum class TimeRangeField { State, Playback, Forward, Routing };

// One field of a stored value: part 0 is the state; an action matches its item name against the
// leading characters of "PLAYBACK", "FORWARD" or "ROUTING", ignoring case, in the first three
// items only. Empty when absent.
std::string TimeRangeFieldOf(const std::string& value, TimeRangeField field);
TimeRangeValue ParseTimeRangeValue(const std::string& value);
// The stored text: the state alone, or the state, "|" and the non-empty actions in the order
// PLA, FOR, ROU. An empty state stores nothing (the empty text).
std::string FormatTimeRangeValue(const TimeRangeValue& value);
// Refuses (E_INVALIDARG) a part that would change the value's structure ("|", ",", "=") and a
// value longer than the directory keeps; S_OK otherwise.
HRESULT CheckTimeRangeValue(const TimeRangeValue& value);
// "LONGESTIDLE" 1, "CYCLE" 2, "LINEAR" 3 (exact case), anything else 0; and back ("" for 0).
long RoutingModeOf(const std::string& keyword);
std::string RoutingKeywordOf(long mode);
// The key of a range from its first and last minute ("%02u%02u-%02u%02u").
std::string TimeRangeKey(int startHour, int startMinute, int endHour, int endMinute);
// Whether a key is "OTHERWISE" or exactly "DDDD-DDDD".
bool IsTimeRangeKey(const std::string& key);

// A time of day as an automation DATE (a fraction of the day 30 December 1899), and back to whole
// seconds of the day (the date part is ignored).
DATE TimeOfDay(int hour, int minute, int second);
int SecondsOfDay(DATE time);

// The routing modes offered to a range's editors: 2 by 4 VARIANTs, row i holding the mode's
// name (VT_BSTR) and the mode i (VT_I4).
HRESULT RoutingModesTable(SAFEARRAY** v);

// A DATE with its validity.
struct RangeTime {
  DATE value = 0;
  bool valid = false;
  bool operator==(const RangeTime& o) const { return valid == o.valid && (!valid || value == o.value); }
};

// ---- the range ---------------------------------------------------------------------------------

// The bottom layer of a range: every action getter reads the range's value from the server.
class ATL_NO_VTABLE TimeRangeDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                        public ServiceContainer,
                                        public IDispatchImpl<ITimeRange>,
                                        public DatabasePart {
 public:
  CONFIGURATOR_DATABASE_PART(TimeRangeDatabase, ITimeRange)

  TimeRangeDatabase();
  IUnknown* ContainerUnknown() override { return GetUnknown(); }

  HRESULT get_Id(BSTR* v) override;
  HRESULT put_Id(BSTR v) override;
  HRESULT get_Name(BSTR* v) override;
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_EndTime(DATE* v) override { return GetTime(end_, v); }
  HRESULT put_EndTime(DATE v) override { return PutTime(false, v); }
  HRESULT get_Forward(BSTR* v) override { return GetText(TimeRangeField::Forward, v); }
  HRESULT put_Forward(BSTR v) override { return PutText(TimeRangeField::Forward, v); }
  HRESULT get_Playback(BSTR* v) override { return GetText(TimeRangeField::Playback, v); }
  HRESULT put_Playback(BSTR v) override { return PutText(TimeRangeField::Playback, v); }
  HRESULT get_Routing(long* v) override;
  HRESULT put_Routing(long v) override;
  HRESULT get_RoutingModes(SAFEARRAY** v) override { return RoutingModesTable(v); }
  HRESULT get_StartTime(DATE* v) override { return GetTime(start_, v); }
  HRESULT put_StartTime(DATE v) override { return PutTime(true, v); }
  HRESULT get_State(BSTR* v) override { return GetText(TimeRangeField::State, v); }
  HRESULT put_State(BSTR v) override { return PutText(TimeRangeField::State, v); }

 private:
  HRESULT ReadValue(TimeRangeValue& out);
  HRESULT WriteValue(const std::string& key, const TimeRangeValue& value);
  HRESULT GetText(TimeRangeField field, BSTR* v);
  HRESULT PutText(TimeRangeField field, BSTR v);
  HRESULT GetTime(const RangeTime& time, DATE* v);
  HRESULT PutTime(bool start, DATE v);
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  ObjectId id_;
  RangeTime start_, end_;
  bool startKnown_ = false, endKnown_ = false;
};

// A working layer of a range.
class ATL_NO_VTABLE TimeRangeTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                           public IDispatchImpl<ITimeRange>,
                                           public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(TimeRangeTransaction, ITimeRange)

  void FinalRelease();
  HRESULT AttachParent(IUnknown* parent) override;
  HRESULT CopyState(bool toParent) override;

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override { return parent_->get_Name(v); }
  HRESULT put_Name(BSTR v) override { return parent_->put_Name(v); }
  HRESULT get_EndTime(DATE* v) override { return GetTime(end_, &ITimeRange::get_EndTime, v); }
  HRESULT put_EndTime(DATE v) override { return PutTime(end_, v); }
  HRESULT get_Forward(BSTR* v) override { return GetText(forward_, &ITimeRange::get_Forward, v); }
  HRESULT put_Forward(BSTR v) override { return SetString(forward_, v); }
  HRESULT get_Playback(BSTR* v) override { return GetText(playback_, &ITimeRange::get_Playback, v); }
  HRESULT put_Playback(BSTR v) override { return SetString(playback_, v); }
  HRESULT get_Routing(long* v) override;
  HRESULT put_Routing(long v) override;
  HRESULT get_RoutingModes(SAFEARRAY** v) override { return parent_->get_RoutingModes(v); }
  HRESULT get_StartTime(DATE* v) override { return GetTime(start_, &ITimeRange::get_StartTime, v); }
  HRESULT put_StartTime(DATE v) override { return PutTime(start_, v); }
  HRESULT get_State(BSTR* v) override { return GetText(state_, &ITimeRange::get_State, v); }
  HRESULT put_State(BSTR v) override { return SetString(state_, v); }

 private:
  HRESULT GetText(BSTR field, HRESULT (ITimeRange::*get)(BSTR*), BSTR* v);
  HRESULT GetTime(const RangeTime& field, HRESULT (ITimeRange::*get)(DATE*), DATE* v);
  HRESULT PutTime(RangeTime& field, DATE v);
  CComPtr<ITimeRange> parent_;
  long routing_ = 0;
  BSTR forward_ = nullptr, playback_ = nullptr, state_ = nullptr;
  RangeTime start_, end_;
};

// One range: the outer object over its layers.
class ATL_NO_VTABLE TimeRange : public LayeredObject<ITimeRange> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(TimeRange, ITimeRange)

  HRESULT get_Name(BSTR* v) override;
  HRESULT get_EndTime(DATE* v) override { return top_->get_EndTime(v); }
  HRESULT put_EndTime(DATE v) override { return top_->put_EndTime(v); }
  HRESULT get_Forward(BSTR* v) override { return top_->get_Forward(v); }
  HRESULT put_Forward(BSTR v) override { return top_->put_Forward(v); }
  HRESULT get_Playback(BSTR* v) override { return top_->get_Playback(v); }
  HRESULT put_Playback(BSTR v) override { return top_->put_Playback(v); }
  HRESULT get_Routing(long* v) override { return top_->get_Routing(v); }
  HRESULT put_Routing(long v) override { return top_->put_Routing(v); }
  HRESULT get_RoutingModes(SAFEARRAY** v) override { return RoutingModesTable(v); }
  HRESULT get_StartTime(DATE* v) override { return top_->get_StartTime(v); }
  HRESULT put_StartTime(DATE v) override { return top_->put_StartTime(v); }
  HRESULT get_State(BSTR* v) override { return top_->get_State(v); }
  HRESULT put_State(BSTR v) override { return top_->put_State(v); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<TimeRangeDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<TimeRangeTransaction>(out); }
};

// The ranges of one day profile. It loads as soon as the correlation database is advised, and
// always holds an "OTHERWISE" range (in memory only until one of its setters writes).
class ATL_NO_VTABLE TimeRanges : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(TimeRanges)

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override;
};

// Creates an object of class T and hands out its interface `iid`.
template <class T>
HRESULT CreateConfigObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComObject<T>* made = nullptr;
  const HRESULT hr = CComObject<T>::CreateInstance(&made);
  if (FAILED(hr)) return hr;
  const CComPtr<CComObject<T>> object(made);
  return object->QueryInterface(iid, out);
}

}  // namespace configurator
