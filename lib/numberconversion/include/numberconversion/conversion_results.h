// What a conversion hands back and the traces it leaves: the call type of a number, the
// results of localising and normalising, the indented trace of one conversion (TestLogger),
// one history record with its one-line text form (LogEntry), and a rule set's version node.
#pragma once

#include <cstdint>

#include "foundation/lock.h"
#include "foundation/object.h"
#include "foundation/ref_holder.h"
#include "foundation/refcountable.h"
#include "foundation/string.h"
#include "foundation/stringlist.h"
#include "numberconversion/phone_number.h"
#include "numberconversion/variable.h"
#include "win32/types.h"

namespace Vo::NumberConversion {

class CallType : public Variable {
 public:
  using Type = CallTypeValue::Value;

  explicit CallType(int type = CallTypeValue::NotSet);
  CallType(const CallType& other);
  ~CallType() override;

  Vo::String GetTypeName() const override;
  CallType* Clone() const override;
  int GetType() const { return CallTypeFromText(GetValueString()); }
  void SetType(int type) { SetValueString(CallTypeToText(type)); }
};

class LocalizeResult : public Vo::Object {
 public:
  LocalizeResult();
  LocalizeResult(const LocalizeResult& other);
  LocalizeResult& operator=(const LocalizeResult& other);
  ~LocalizeResult() override;

  Vo::String GetTypeName() const override;
  const Vo::String& GetText() const { return m_text; }
  void SetText(const Vo::String& text) { m_text = text; }
  VariableSet& GetVariables() { return *m_variables; }
  const VariableSet& GetVariables() const { return *m_variables; }

 private:
  Vo::String m_text;
  Vo::RefHolder<VariableSet> m_variables;
};

class NormalizeResult : public Vo::Object {
 public:
  NormalizeResult();
  NormalizeResult(const NormalizeResult& other);
  NormalizeResult& operator=(const NormalizeResult& other);
  ~NormalizeResult() override;

  Vo::String GetTypeName() const override;
  const PhoneNumber& GetPhoneNumber() const { return m_phoneNumber; }
  void SetPhoneNumber(const PhoneNumber& number) { m_phoneNumber = number; }
  VariableSet& GetVariables() { return *m_variables; }
  const VariableSet& GetVariables() const { return *m_variables; }

 private:
  PhoneNumber m_phoneNumber;
  Vo::RefHolder<VariableSet> m_variables;
};

// The trace of one conversion, one line per step, indented by tabs. Used by one thread.
class TestLogger : public Vo::NonCopyable {
 public:
  TestLogger();
  ~TestLogger() override;

  void AddLine(const Vo::String& text);
  // Formats with the Microsoft printf rules ("%s" is wide) and adds the line.
  void Print(const char16_t* format, ...);
  // As many tabs as the level (none at 0 or below).
  Vo::String GetIndentPrefix() const;
  int Indent() { return ++m_indent; }
  int Unindent() { return --m_indent; }
  int GetIndent() const { return m_indent; }
  void SetIndent(int indent) { m_indent = indent; }
  void Clear();
  const Vo::StringList& GetLines() const { return m_lines; }

 private:
  Vo::StringList m_lines;
  int m_indent = 0;
};

// One record of the history log.
class LogEntry : public Vo::RefCountableImpl {
 public:
  using Action = ConversionAction::Value;

  // Empty, without time (the parser's form).
  LogEntry();
  // A normalise or localise record of an NCO.
  LogEntry(int action, const Vo::String& nco, const Vo::String& numberInput, const VariableSet& varSetIn,
           const Vo::String& client, const VariableSet& varSetResult, const Vo::String& numberResult);
  // A call-type record of an NCO.
  LogEntry(int callType, const Vo::String& nco, const Vo::String& numberInput, const Vo::String& client);
  // Records of a client or connect point; the NCO is set by the caller, who knows the tree.
  LogEntry(const NormalizeParam& request, const NormalizeResult& result);
  LogEntry(const LocalizeParam& request, const Vo::String& resultText);
  LogEntry(const Vo::String& numberInput, const Vo::String& client, const Vo::String& connectPoint,
           int callType, int action);
  LogEntry(const LogEntry&) = delete;
  LogEntry& operator=(const LogEntry&) = delete;

  Vo::String GetTypeName() const override;

  // "dd.mm. hh:mm:ss:mmm" of one reading of the local clock.
  void SetTimeNow();
  void SetTime(const SYSTEMTIME& localTime);
  static Vo::String FormatTime(const SYSTEMTIME& localTime);

  // "Key: value<TAB>" items; empty names, empty sets, the call type NotSet and, for a
  // call-type record, the number result are left out.
  Vo::String ToString() const;
  // Reads the items of a text made by ToString; unknown keys and malformed items are skipped.
  void FromString(const Vo::String& text);
  void Clear();

  const Vo::String& GetTime() const { return m_time; }
  void SetTimeText(const Vo::String& time) { m_time = time; }
  const Vo::String& GetNCO() const { return m_nco; }
  void SetNCO(const Vo::String& nco) { m_nco = nco; }
  const Vo::String& GetClient() const { return m_client; }
  void SetClient(const Vo::String& client) { m_client = client; }
  const Vo::String& GetConnectPoint() const { return m_connectPoint; }
  void SetConnectPoint(const Vo::String& connectPoint) { m_connectPoint = connectPoint; }
  int GetAction() const { return m_action; }
  void SetAction(int action) { m_action = action; }
  const Vo::String& GetActionText() const { return ActionToText(m_action); }
  const Vo::String& GetNumberInput() const { return m_numberInput; }
  void SetNumberInput(const Vo::String& number) { m_numberInput = number; }
  const Vo::String& GetNumberResult() const { return m_numberResult; }
  void SetNumberResult(const Vo::String& number) { m_numberResult = number; }
  const VariableSet& GetVarSetIn() const { return *m_varSetIn; }
  void SetVarSetIn(const VariableSet& set) { *m_varSetIn = set; }
  const VariableSet& GetVarSetResult() const { return *m_varSetResult; }
  void SetVarSetResult(const VariableSet& set) { *m_varSetResult = set; }
  int GetCallTypeResult() const { return m_callTypeResult->GetType(); }
  void SetCallTypeResult(int type) { m_callTypeResult->SetType(type); }

 protected:
  ~LogEntry() override;

 private:
  Vo::String m_time;
  Vo::String m_nco;
  Vo::String m_client;
  Vo::String m_connectPoint;
  int m_action = ConversionAction::Normalize;
  Vo::String m_numberInput;
  Vo::RefHolder<VariableSet> m_varSetIn;
  Vo::RefHolder<VariableSet> m_varSetResult;
  Vo::String m_numberResult;
  Vo::RefHolder<CallType> m_callTypeResult;
};

// The version node of a rule set: children "Version" (default "unknown") and "Modified"
// ("yes" or "no", default "no"). Its key is also its object type.
class VersionInfo : public Property {
 public:
  explicit VersionInfo(const Vo::String& key);
  VersionInfo(const VersionInfo& other);
  ~VersionInfo() override;

  Vo::String GetTypeName() const override;
  VersionInfo* Clone() const override;
  using Property::Update;
  // A missing child is logged and reset to its default.
  void Update(const ConfigNode& source) override;

  Vo::String GetVersion() const;
  void SetVersion(const Vo::String& version);
  bool IsModified() const;
  void SetModified(bool modified);
  // Only "yes" and "no" (exactly) are taken; false for any other text.
  bool SetModified(const Vo::String& text);
  Vo::String GetModifiedText() const;
};

}  // namespace Vo::NumberConversion
