/*
 * Implements the objects a conversion hands back or records: results with their variables, the
 * indented test log, the history entry and the version record. Results and entries hold their
 * variable sets through holders that the constructors fill, so the methods use them without null
 * tests. A history entry is filled by one of its constructors, turned into a line by ToString and
 * read back by FromString, and these two must agree on keys and separators.
 */
#include "numberconversion/conversion_results.h"

#include <cstdarg>

#include "numberconversion/library_logger.h"
#include "win32/systime.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kModified[] = u"Modified";

}  // namespace

// Copying hands over the Variable part and nothing else, so a field added to this class would need
// its own line in the copy constructor.
CallType::CallType(int type) : Variable(Vo::String(u"CallType")) { SetType(type); }
CallType::CallType(const CallType& other) : Variable(other) {}
CallType::~CallType() = default;
Vo::String CallType::GetTypeName() const { return Vo::String(u"CallType"); }
CallType* CallType::Clone() const { return new CallType(*this); }

LocalizeResult::LocalizeResult() : m_variables(NewVariableSet()) {}
// Copies the set itself and not just the holder. Sharing it would let a change to one result show
// up in the other.
LocalizeResult::LocalizeResult(const LocalizeResult& other)
    : Vo::Object(other), m_text(other.m_text), m_variables(CopyVariableSet(*other.m_variables)) {}
// Writes into the set this object already has instead of taking over the other's holder, so the
// two results stay separate and references to the own set remain valid.
LocalizeResult& LocalizeResult::operator=(const LocalizeResult& other) {
  if (this == &other) return *this;
  m_text = other.m_text;
  m_variables->Update(*other.m_variables);
  return *this;
}
LocalizeResult::~LocalizeResult() = default;
Vo::String LocalizeResult::GetTypeName() const { return Vo::String(u"LocalizeResult"); }

NormalizeResult::NormalizeResult() : m_variables(NewVariableSet()) {}
// Makes its own variable set, for the same reason as LocalizeResult does.
NormalizeResult::NormalizeResult(const NormalizeResult& other)
    : Vo::Object(other), m_phoneNumber(other.m_phoneNumber), m_variables(CopyVariableSet(*other.m_variables)) {}
NormalizeResult& NormalizeResult::operator=(const NormalizeResult& other) {
  if (this == &other) return *this;
  m_phoneNumber = other.m_phoneNumber;
  m_variables->Update(*other.m_variables);
  return *this;
}
NormalizeResult::~NormalizeResult() = default;
Vo::String NormalizeResult::GetTypeName() const { return Vo::String(u"NormalizeResult"); }

TestLogger::TestLogger() = default;
TestLogger::~TestLogger() = default;

// The indentation is fixed when the line is added; changing the indent later does not move lines
// already stored.
void TestLogger::AddLine(const Vo::String& text) { m_lines.Add(GetIndentPrefix() + text); }

void TestLogger::Print(const char16_t* format, ...) {
  Vo::String line;
  va_list args;
  va_start(args, format);
  // va_end has to be reached on both ways out, so an exception from formatting is caught, the list
  // is closed and the exception passed on. No line is added in that case.
  try {
    line.FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  AddLine(line);
}

// One tab per level: an indent of 2 gives two tabs, and 0 or less gives an empty prefix. The
// reserved 200 is room for appending and not a limit.
Vo::String TestLogger::GetIndentPrefix() const {
  Vo::String prefix;
  prefix.Reserve(200);
  for (int i = 0; i < m_indent; ++i) prefix += u'\t';
  return prefix;
}

void TestLogger::Clear() {
  // The level is reset with the lines, so a log cleared in the middle of nested output starts
  // again at the left margin.
  m_indent = 0;
  m_lines.RemoveAll();
}

// The other constructors delegate to this one first. They assign through the holders, which would
// be null without it.
LogEntry::LogEntry()
    : m_varSetIn(NewVariableSet()), m_varSetResult(NewVariableSet()),
      m_callTypeResult(Vo::RefHolder<CallType>::Adopt(new CallType())) {}

// Used by the drivers for normalizing and localizing. The connect point is not passed, so it stays
// empty and ToString leaves it out.
LogEntry::LogEntry(int action, const Vo::String& nco, const Vo::String& numberInput,
                   const VariableSet& varSetIn, const Vo::String& client,
                   const VariableSet& varSetResult, const Vo::String& numberResult)
    : LogEntry() {
  SetTimeNow();
  m_action = action;
  m_nco = nco;
  m_numberInput = numberInput;
  *m_varSetIn = varSetIn;
  m_client = client;
  *m_varSetResult = varSetResult;
  m_numberResult = numberResult;
}

// The first int is a call type here but an action in the constructor with seven parameters. The
// number result stays empty, and ToString skips it for this action.
LogEntry::LogEntry(int callType, const Vo::String& nco, const Vo::String& numberInput,
                   const Vo::String& client)
    : LogEntry() {
  SetTimeNow();
  m_action = ConversionAction::CallTypeCheck;
  m_callTypeResult->SetType(callType);
  m_nco = nco;
  m_numberInput = numberInput;
  m_client = client;
}

// No number-conversion object is known here, so m_nco stays empty, but unlike in the driver's
// entries the connect point is recorded.
LogEntry::LogEntry(const NormalizeParam& request, const NormalizeResult& result) : LogEntry() {
  SetTimeNow();
  m_action = ConversionAction::Normalize;
  m_numberInput = request.GetNumber();
  m_client = request.GetClient();
  m_connectPoint = request.GetConnectPoint();
  *m_varSetIn = request.GetVariables();
  *m_varSetResult = result.GetVariables();
  m_numberResult = result.GetPhoneNumber().GetText();
}

// Takes the result as bare text, so the set of result variables stays empty.
LogEntry::LogEntry(const LocalizeParam& request, const Vo::String& resultText) : LogEntry() {
  SetTimeNow();
  m_action = ConversionAction::Localize;
  m_client = request.GetClient();
  m_connectPoint = request.GetConnectPoint();
  *m_varSetIn = request.GetVariables();
  m_numberInput = request.GetPhoneNumber().GetText();
  m_numberResult = resultText;
}

// The two ints at the end are call type first, then action. Swapping them compiles without
// complaint.
LogEntry::LogEntry(const Vo::String& numberInput, const Vo::String& client,
                   const Vo::String& connectPoint, int callType, int action)
    : LogEntry() {
  SetTimeNow();
  m_numberInput = numberInput;
  m_client = client;
  m_connectPoint = connectPoint;
  m_callTypeResult->SetType(callType);
  m_action = action;
}

LogEntry::~LogEntry() = default;

Vo::String LogEntry::GetTypeName() const { return Vo::String(u"LogEntry"); }

// Stamps the entry when it is constructed, in local time. For the drivers that is after the
// conversion has finished.
void LogEntry::SetTimeNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  SetTime(now);
}

void LogEntry::SetTime(const SYSTEMTIME& localTime) { m_time = FormatTime(localTime); }

// The 7th of March at 14:05:09 and 42 ms becomes "07.03. 14:05:09:042". The year is not part of
// the text.
Vo::String LogEntry::FormatTime(const SYSTEMTIME& t) {
  Vo::String text;
  text.Format(u"%02d.%02d. %02d:%02d:%02d:%03d", t.wDay, t.wMonth, t.wHour, t.wMinute, t.wSecond,
              t.wMilliseconds);
  return text;
}

// Builds one line of "Key: value" items, such as "Client: A", with a tab after each, the last one
// included. Action and NumberInput are written even when empty; other items are left out when they
// carry nothing. A new field needs an item here, a branch or table row in FromString and a reset
// in Clear.
Vo::String LogEntry::ToString() const {
  Vo::String text;
  text.Reserve(500);
  // The colon with its blank and the tab are the separators FromString splits at, so they can be
  // changed there and here together only.
  auto item = [&text](const char16_t* key, const Vo::String& value) {
    text += Vo::String(key) + Vo::String(u": ") + value + u'\t';
  };
  const struct {
    const char16_t* key;
    const Vo::String& value;
  } names[] = {{u"Time", m_time}, {u"NCO", m_nco}, {u"Client", m_client}, {u"ConnectPoint", m_connectPoint}};
  for (const auto& name : names)
    if (!name.value.IsEmpty()) item(name.key, name.value);
  item(u"Action", ActionToText(m_action));
  item(u"NumberInput", m_numberInput);
  if (m_varSetIn->GetChildCount() > 0) item(u"VarSetIn", m_varSetIn->GetText());
  if (m_action != ConversionAction::CallTypeCheck) item(u"NumberResult", m_numberResult);
  if (m_varSetResult->GetChildCount() > 0) item(u"VarSetResult", m_varSetResult->GetText());
  int callType = m_callTypeResult->GetType();
  // An unset type is left out. Reading the line back still gives NotSet, because FromString starts
  // with Clear.
  if (callType != CallTypeValue::NotSet) item(u"CallTypeResult", CallTypeToText(callType));
  return text;
}

void LogEntry::FromString(const Vo::String& text) {
  // Resets the entry first, since items missing from the text would otherwise keep the values of
  // an earlier one.
  Clear();
  Vo::StringList pieces(text, Vo::String(u"\t"));
  for (unsigned i = 0; i < pieces.GetCount(); ++i) {
    Vo::StringList parts(pieces.GetAt(i), Vo::String(u": "));
    // A piece without the separator, such as an empty one after a closing tab, is skipped and not
    // treated as an error. A key matched by no branch below is passed over in the same way.
    if (parts.GetCount() < 2) continue;
    const Vo::String& key = parts.GetAt(0);
    const Vo::String& value = parts.GetAt(1);
    // Maps the keys of plain text fields to their members. Items that need converting are handled
    // one by one after the loop.
    const struct {
      const char16_t* key;
      Vo::String* field;
    } texts[] = {{u"Time", &m_time},
                 {u"NCO", &m_nco},
                 {u"Client", &m_client},
                 {u"ConnectPoint", &m_connectPoint},
                 {u"NumberInput", &m_numberInput},
                 {u"NumberResult", &m_numberResult}};
    bool done = false;
    for (const auto& field : texts) {
      if (key == field.key) {
        *field.field = value;
        done = true;
        break;
      }
    }
    if (done) continue;
    if (key == u"Action") {
      m_action = ActionFromText(value, m_action);
    } else if (key == u"VarSetIn") {
      m_varSetIn->SetFromText(value);
    } else if (key == u"VarSetResult") {
      m_varSetResult->SetFromText(value);
    } else if (key == u"CallTypeResult") {
      m_callTypeResult->SetType(CallTypeFromText(value));
    }
  }
}

// Empties the variable sets in place and keeps the holders, so the entry can be filled again
// straight away.
void LogEntry::Clear() {
  for (Vo::String* field : {&m_time, &m_nco, &m_client, &m_connectPoint, &m_numberInput, &m_numberResult})
    field->Clear();
  m_action = ConversionAction::Normalize;
  m_varSetIn->RemoveAllProperties();
  m_varSetResult->RemoveAllProperties();
  m_callTypeResult->SetType(CallTypeValue::NotSet);
}

// Both children are created here because the getters and setters fetch them by name with no
// fallback of their own.
VersionInfo::VersionInfo(const Vo::String& key) : Property(key, key, Vo::String()) {
  // The pairs deduce to pointer types, so literals of different lengths still give elements of one
  // type, which the braced list requires.
  for (const auto& [name, value] : {std::pair{kVersion, u"unknown"}, std::pair{kModified, u"no"}}) {
    auto variable = Vo::RefHolder<Variable>::Adopt(new Variable(name, value));
    AddProperty(variable.Get());
  }
}

VersionInfo::VersionInfo(const VersionInfo& other) : Property(other) {}
VersionInfo::~VersionInfo() = default;
Vo::String VersionInfo::GetTypeName() const { return Vo::String(u"VersionInfo"); }
VersionInfo* VersionInfo::Clone() const { return new VersionInfo(*this); }

// A child missing from the source goes back to its default and does not keep its old value. A
// source with just Version "2.1" gives "2.1" and an unmodified state, even if this object was
// marked modified before.
void VersionInfo::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  if (!UpdateChildFrom(source, kVersion, "VersionInfo::Update: missing node 'Version'."))
    SetVersion(Vo::String(u"unknown"));
  if (!UpdateChildFrom(source, kModified, "VersionInfo::Update: missing node 'Modified'."))
    SetModified(false);
}

Vo::String VersionInfo::GetVersion() const { return GetProperty(kVersion).GetValueString(); }
void VersionInfo::SetVersion(const Vo::String& version) { GetProperty(kVersion).SetValueString(version); }
// Any text other than "yes" counts as not modified.
bool VersionInfo::IsModified() const { return GetModifiedText() == u"yes"; }
void VersionInfo::SetModified(bool modified) {
  GetProperty(kModified).SetValueString(Vo::String(modified ? u"yes" : u"no"));
}
// Accepts exactly "yes" or "no"; for other text, such as "true", it returns false and changes
// nothing. Pass a Vo::String: a bare literal is a pointer, converts to bool and would select the
// other overload.
bool VersionInfo::SetModified(const Vo::String& text) {
  if (text != u"yes" && text != u"no") return false;
  GetProperty(kModified).SetValueString(text);
  return true;
}
Vo::String VersionInfo::GetModifiedText() const { return GetProperty(kModified).GetValueString(); }

}  // namespace Vo::NumberConversion
