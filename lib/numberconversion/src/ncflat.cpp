// The flat call interface: records over the engine's classes and the conversions with result
// codes. Every entry point catches everything, so no exception reaches a C or foreign caller.
#include "numberconversion/ncflat.h"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "cutil/text_buffer.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/names.h"
#include "numberconversion/ncflat_records.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/property_lookup.h"

// The definition stays in this source, so code outside it can hold a text only by pointer.
struct NCText {
  TextBuffer buffer;
};

namespace {

using Vo::NumberConversion::PhoneNumber;
using Vo::NumberConversion::VariableSet;
using Entries = std::vector<NCVariableEntry*>;

// Nothing here deletes the directory, so it has to outlive its registration and the calls already
// using it. Null means that none is registered.
std::atomic<Vo::NumberConversion::UserDirectory*> g_userDirectory{nullptr};

// The cast has to name the type that NCVariableListInit allocates. A const list protects only the
// record's pointer, so the entries reached here can still be changed. The list must be initialized
// and not yet destroyed.
Entries& FlatEntries(const NCVariableList* list) { return *static_cast<Entries*>(list->entries); }

PhoneNumber& FlatNumber(const NCNumberHandle* handle) { return *static_cast<PhoneNumber*>(handle->number); }

// Null becomes an empty string here, so a caller that has to tell null from empty tests the
// pointer first.
Vo::String FlatWide(const char* text) { return Vo::String(Vo::ANSIString(text ? text : "")); }

void FlatAssign(NCText* text, const Vo::String& value) { text->buffer.Assign(Vo::ANSIString(value).GetBuffer()); }

// The caller owns the result. The entry and its two texts are separate allocations, so releasing
// it takes NCVariableEntryDestroy and then delete.
NCVariableEntry* FlatNewEntry(const char* name, const char* value) {
  auto* entry = new NCVariableEntry;
  NCVariableEntryInit(entry);
  entry->name->buffer.Assign(name ? name : "");
  entry->value->buffer.Assign(value ? value : "");
  return entry;
}

// Called before a handle takes a new text or number, because the cached list describes the
// variables of the old one. A pointer to that list returned earlier by NCNumberHandleGetVariables
// is invalid afterwards.
void FlatDropCachedVariables(NCNumberHandle* handle) {
  if (handle->variables) {
    NCVariableListDestroy(handle->variables);
    delete handle->variables;
    handle->variables = nullptr;
  }
}

// One list shared by the handles whose number has no variables, which spares their callers a null
// test. It is built on first use and must not be destroyed by whoever receives it.
const NCVariableList& FlatEmptyList() {
  static const NCVariableList empty = [] {
    NCVariableList list;
    NCVariableListInit(&list);
    return list;
  }();
  return empty;
}

// Runs a conversion and maps the engine's failures to result codes.
template <class F>
int FlatConvert(F&& convert) {
  // Handlers are tried from top to bottom, so the specific exception types have to stay above
  // Vo::Exception, which would otherwise also catch those derived from it and lose their codes.
  // The last handler takes anything else, such as std::bad_alloc, and has no message to log.
  try {
    return convert();
  } catch (const Vo::NumberConversion::InvalidExpressionException&) {
    return Vo::NumberConversion::ResultErrorInvalidExpression;
  } catch (const Vo::NumberConversion::MissingPropertyException&) {
    return Vo::NumberConversion::ResultErrorMissingProperty;
  } catch (const Vo::NumberConversion::NoRuleMatchedException&) {
    return Vo::NumberConversion::ResultErrorNoRuleMatched;
  } catch (const Vo::Exception& e) {
    Vo::NumberConversion::GetLibraryLogger().DbgWrn("Flat interface: conversion failed, '%S'", e.GetMessage().GetBuffer());
    return Vo::NumberConversion::ResultErrorUnknown;
  } catch (...) {
    return Vo::NumberConversion::ResultErrorUnknown;
  }
}

// For calls where 0 means no: a throw returns the failure value, 0 by default, so the caller
// cannot tell it from a plain no. Nothing is logged.
template <class F>
int FlatGuard(F&& call, int failure = 0) {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

void FlatFillParam(Vo::NumberConversion::ConvertParam& p, const char* client, const char* connectPoint,
                   const NCVariableList* variables) {
  // Null means not given and leaves the parameter as constructed, while an empty string is set as
  // such. A given list, even an empty one, replaces the whole variable set, because
  // NCVariableListWrite clears it first.
  if (client) p.SetClient(FlatWide(client));
  if (connectPoint) p.SetConnectPoint(FlatWide(connectPoint));
  if (variables) NCVariableListWrite(variables, p.GetVariables());
}

// Names joined with ";" into the text.
template <class Set>
void FlatJoinKeys(const Set& set, NCText* output) {
  // The separator goes before each name but the first: keys A and B give A;B, and an empty set
  // adds nothing. Names are appended, so whatever the text already holds stays in front.
  bool first = true;
  for (auto it = set.GetChildIterator(); !it.IsEnd(); it.Next()) {
    if (!first) output->buffer.Append(";");
    first = false;
    output->buffer.Append(Vo::ANSIString(it.Current().GetKey()).GetBuffer());
  }
}

}  // namespace

void Vo::NumberConversion::SetUserDirectory(UserDirectory* directory) { g_userDirectory.store(directory); }

// ---- Texts.

NCText* NCTextCreate(void) { return new (std::nothrow) NCText; }
void NCTextFree(NCText* text) { delete text; }
const char* NCTextGet(const NCText* text) { return text ? text->buffer.GetText() : ""; }

// ---- Variable entries and lists.

void NCVariableEntryInit(NCVariableEntry* entry) {
  entry->name = new NCText;
  entry->value = new NCText;
}

// Frees the two texts but not the entry record, which remains for the caller to delete.
void NCVariableEntryDestroy(NCVariableEntry* entry) {
  delete entry->name;
  delete entry->value;
  entry->name = entry->value = nullptr;
}

// Overwrites the pointer without reading it, so a list already in use has to be destroyed first or
// its entries are lost.
void NCVariableListInit(NCVariableList* list) { list->entries = new Entries; }

void NCVariableListInitCopy(NCVariableList* list, const NCVariableList* other) {
  NCVariableListInit(list);
  NCVariableListAssign(list, other);
}

// The vector holds raw pointers, so clearing it alone would leak the entries. It stays allocated
// for reuse, but pointers obtained from NCVariableListAt are invalid afterwards.
void NCVariableListClear(NCVariableList* list) {
  for (NCVariableEntry* entry : FlatEntries(list)) {
    NCVariableEntryDestroy(entry);
    delete entry;
  }
  FlatEntries(list).clear();
}

void NCVariableListDestroy(NCVariableList* list) {
  // Null marks a destroyed list, so a second destroy ends here instead of clearing through a null
  // pointer.
  if (!list->entries) return;
  NCVariableListClear(list);
  delete &FlatEntries(list);
  list->entries = nullptr;
}

int NCVariableListCount(const NCVariableList* list) { return static_cast<int>(FlatEntries(list).size()); }

const NCVariableEntry* NCVariableListAt(const NCVariableList* list, int index) {
  const Entries& entries = FlatEntries(list);
  // With two entries, index 1 gives the second one, while 2 and -1 give null. The entry still
  // belongs to the list.
  return index >= 0 && static_cast<std::size_t>(index) < entries.size() ? entries[index] : nullptr;
}

// Names are compared exactly and the first value wins: adding A with 1 and then A with 2 returns 0
// the second time and keeps 1. A null name counts as the empty name.
int NCVariableListAdd(NCVariableList* list, const char* name, const char* value) {
  const std::string_view wanted(name ? name : "");
  for (const NCVariableEntry* entry : FlatEntries(list))
    if (wanted == entry->name->buffer.GetText()) return 0;
  FlatEntries(list).push_back(FlatNewEntry(name, value));
  return 1;
}

int NCVariableListRemove(NCVariableList* list, const char* name) {
  const std::string_view wanted(name ? name : "");
  Entries& entries = FlatEntries(list);
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (wanted == (*it)->name->buffer.GetText()) {
      NCVariableEntryDestroy(*it);
      delete *it;
      // The erase invalidates the iterator, so the function has to return without another loop
      // step.
      entries.erase(it);
      return 1;
    }
  }
  return 0;
}

void NCVariableListAssign(NCVariableList* list, const NCVariableList* other) {
  // Without this test, a list assigned to itself would be cleared before being copied.
  if (list == other) return;
  NCVariableListClear(list);
  for (const NCVariableEntry* entry : FlatEntries(other))
    FlatEntries(list).push_back(FlatNewEntry(entry->name->buffer.GetText(), entry->value->buffer.GetText()));
}

void NCVariableListInitFromSet(NCVariableList* list, const VariableSet& set) {
  NCVariableListInit(list);
  NCVariableListFill(list, set);
}

void NCVariableListFill(NCVariableList* list, const VariableSet& set) {
  NCVariableListClear(list);
  for (auto it = set.GetChildIterator(); !it.IsEnd(); it.Next()) {
    // A child of another type gives null here and is left out of the list.
    const auto* variable = dynamic_cast<const Vo::NumberConversion::Variable*>(&it.Current());
    if (!variable) continue;
    // Both narrow temporaries live until the full statement ends, so their buffers are still valid
    // while FlatNewEntry reads them.
    FlatEntries(list).push_back(FlatNewEntry(Vo::ANSIString(variable->GetKey()).GetBuffer(),
                                             Vo::ANSIString(variable->GetValueString()).GetBuffer()));
  }
}

void NCVariableListWrite(const NCVariableList* list, VariableSet& set) {
  // Clearing first makes the set match the list, so a variable missing from the list does not
  // survive with its old value.
  set.RemoveAllProperties();
  for (const NCVariableEntry* entry : FlatEntries(list))
    set.AddPropertyCopy(Vo::NumberConversion::Variable(FlatWide(entry->name->buffer.GetText()),
                                                       FlatWide(entry->value->buffer.GetText())));
}

// ---- Number handles.

void NCNumberHandleInit(NCNumberHandle* handle) {
  handle->variables = nullptr;
  handle->number = new PhoneNumber();
  handle->text = new NCText;
}

void NCNumberHandleInitText(NCNumberHandle* handle, const char* text) {
  NCNumberHandleInit(handle);
  // Null leaves the fresh number untouched, whereas NCNumberHandleSetText treats null as an empty
  // text.
  if (text) FlatNumber(handle).SetText(FlatWide(text));
}

void NCNumberHandleInitPhoneNumber(NCNumberHandle* handle, const PhoneNumber& number) {
  NCNumberHandleInit(handle);
  FlatNumber(handle) = number;
}

void NCNumberHandleDestroy(NCNumberHandle* handle) {
  FlatDropCachedVariables(handle);
  delete static_cast<PhoneNumber*>(handle->number);
  delete handle->text;
  handle->number = nullptr;
  handle->text = nullptr;
}

// This getter and the ones for the prefixed number and the number share handle->text. A returned
// pointer is therefore good only until the next of these calls on the same handle, and a caller
// needing two values has to copy the first.
const char* NCNumberHandleGetText(NCNumberHandle* handle) {
  FlatAssign(handle->text, FlatNumber(handle).GetText());
  return handle->text->buffer.GetText();
}

const char* NCNumberHandleGetPrefixedNumber(NCNumberHandle* handle) {
  FlatAssign(handle->text, FlatNumber(handle).GetPrefixedNumber());
  return handle->text->buffer.GetText();
}

const char* NCNumberHandleGetNumber(NCNumberHandle* handle) {
  FlatAssign(handle->text, FlatNumber(handle).GetNumber());
  return handle->text->buffer.GetText();
}

int NCNumberHandleGetForm(const NCNumberHandle* handle) { return FlatNumber(handle).GetForm(); }

void NCNumberHandleSetForm(NCNumberHandle* handle, int form) { FlatNumber(handle).SetForm(form); }

void NCNumberHandleSetNumber(NCNumberHandle* handle, const char* number) {
  FlatNumber(handle).SetNumber(FlatWide(number));
}

void NCNumberHandleSetText(NCNumberHandle* handle, const char* text) {
  FlatDropCachedVariables(handle);
  FlatNumber(handle).SetText(FlatWide(text));
}

void NCNumberHandleSetPhoneNumber(NCNumberHandle* handle, const PhoneNumber& number) {
  FlatDropCachedVariables(handle);
  FlatNumber(handle) = number;
}

const PhoneNumber& NCNumberHandlePhoneNumber(const NCNumberHandle* handle) { return FlatNumber(handle); }

const NCVariableList* NCNumberHandleGetVariables(NCNumberHandle* handle) {
  // The const reference selects const members, so reading does not go through the mutable access
  // that NCNumberHandleSetVariables uses.
  const PhoneNumber& number = FlatNumber(handle);
  if (!number.HasVariables()) return &FlatEmptyList();
  if (!handle->variables) {
    handle->variables = new NCVariableList;
    NCVariableListInitFromSet(handle->variables, number.GetVariables());
  }
  return handle->variables;
}

void NCNumberHandleSetVariables(NCNumberHandle* handle, const NCVariableList* variables) {
  // Cached list and number are both updated, so NCNumberHandleGetVariables can return the cache
  // without rebuilding it. Passing the handle's own cached list works too, since the assignment
  // then returns at once.
  if (!handle->variables) {
    handle->variables = new NCVariableList;
    NCVariableListInit(handle->variables);
  }
  NCVariableListAssign(handle->variables, variables);
  NCVariableListWrite(variables, FlatNumber(handle).GetVariables());
}

// ---- Inputs and outputs.

void NCNormalizeInputInit(NCNormalizeInput* input, const char* number) { *input = NCNormalizeInput{number, nullptr, nullptr, nullptr}; }
// The input records only borrow their pointers, which must stay valid until the conversion
// returns. The fields left null count as not given.
void NCLocalizeInputInit(NCLocalizeInput* input, NCNumberHandle* number) { *input = NCLocalizeInput{number, nullptr, nullptr, nullptr}; }
void NCCallTypeInputInit(NCCallTypeInput* input, NCNumberHandle* number) {
  *input = NCCallTypeInput{number, nullptr, nullptr, nullptr, nullptr};
}

// Has to run before NCNormalize, which writes into the number and list created here.
void NCNormalizeOutputInit(NCNormalizeOutput* output) {
  NCNumberHandleInit(&output->number);
  NCVariableListInit(&output->variables);
}

void NCNormalizeOutputDestroy(NCNormalizeOutput* output) {
  NCNumberHandleDestroy(&output->number);
  NCVariableListDestroy(&output->variables);
}

void NCLocalizeOutputInit(NCLocalizeOutput* output) {
  output->number = new NCText;
  NCVariableListInit(&output->variables);
}

void NCLocalizeOutputDestroy(NCLocalizeOutput* output) {
  delete output->number;
  output->number = nullptr;
  NCVariableListDestroy(&output->variables);
}

// ---- The engine.

int NCInitLib(const char* application, const char* rootPath) {
  return FlatGuard([&] {
    return Vo::NumberConversion::InitNCOLib(FlatWide(application), FlatWide(rootPath), nullptr, 0, false) ? 1 : 0;
  });
}

void NCReleaseLib(void) {
  // FlatGuard needs an int from the call, hence the 0, which is ignored. A throw during release
  // ends here.
  FlatGuard([] {
    Vo::NumberConversion::ReleaseNCOLib();
    return 0;
  });
}

int NCNormalize(const NCNormalizeInput* input, NCNormalizeOutput* output) {
  return FlatConvert([&] {
    Vo::NumberConversion::NormalizeParam p;
    if (input->number) p.SetNumber(FlatWide(input->number));
    FlatFillParam(p, input->client, input->connectPoint, input->variables);
    Vo::NumberConversion::NormalizeResult result;
    Vo::NumberConversion::NumberConversionAdmin::GetSingletonInst().Normalize(p, result);
    // The output is written only after the engine has returned, so a throw from Normalize leaves
    // the caller's number and variables as they were.
    NCNumberHandleSetPhoneNumber(&output->number, result.GetPhoneNumber());
    NCVariableListFill(&output->variables, result.GetVariables());
    return static_cast<int>(Vo::NumberConversion::ResultOk);
  });
}

int NCNormalizeText(const char* number, NCNumberHandle* output) {
  return FlatConvert([&] {
    NCNumberHandleSetPhoneNumber(output, Vo::NumberConversion::NormalizeNumber(FlatWide(number)));
    return static_cast<int>(Vo::NumberConversion::ResultOk);
  });
}

int NCLocalize(const NCLocalizeInput* input, NCLocalizeOutput* output) {
  return FlatConvert([&] {
    Vo::NumberConversion::LocalizeParam p;
    FlatFillParam(p, input->client, input->connectPoint, input->variables);
    if (input->number) p.SetPhoneNumber(FlatNumber(input->number));
    Vo::NumberConversion::LocalizeResult result;
    const Vo::String text = Vo::NumberConversion::NumberConversionAdmin::GetSingletonInst().Localize(p, result);
    FlatAssign(output->number, text);
    NCVariableListFill(&output->variables, result.GetVariables());
    return static_cast<int>(Vo::NumberConversion::ResultOk);
  });
}

int NCLocalizeNumber(NCNumberHandle* number, NCText* output) {
  return FlatConvert([&] {
    FlatAssign(output, Vo::NumberConversion::LocalizeNumber(FlatNumber(number)));
    return static_cast<int>(Vo::NumberConversion::ResultOk);
  });
}

int NCCheckCallType(const NCCallTypeInput* input) {
  return FlatConvert([&] {
    Vo::NumberConversion::LocalizeParam p;
    FlatFillParam(p, input->client, input->connectPoint, input->variables);
    if (input->number) p.SetPhoneNumber(FlatNumber(input->number));
    if (input->location) p.SetLocation(FlatWide(input->location));
    // The same int carries either a call type code or, when FlatConvert catches a throw, a result
    // error code.
    return Vo::NumberConversion::CallTypeToCode(
        Vo::NumberConversion::NumberConversionAdmin::GetSingletonInst().CheckCallType(p));
  });
}

int NCCheckCallTypeOfNumber(NCNumberHandle* number) {
  return FlatConvert([&] {
    return Vo::NumberConversion::CallTypeToCode(Vo::NumberConversion::GetCallTypeOfNumber(FlatNumber(number)));
  });
}

int NCRegisterClient(const char* client) {
  return FlatGuard([&] {
    return Vo::NumberConversion::NumberConversionAdmin::GetSingletonInst().RegisterClient(FlatWide(client), Vo::String())
               ? 1
               : 0;
  });
}

int NCUnregisterClient(const char* client) {
  return FlatGuard([&] {
    return Vo::NumberConversion::NumberConversionAdmin::GetSingletonInst().UnregisterClient(FlatWide(client)) ? 1 : 0;
  });
}

int NCGetUserConnectPoint(const char* clientType, const char* user, NCText* output) {
  return FlatGuard([&] {
    // Loaded once, so the test and the call use the same pointer even if SetUserDirectory runs in
    // between.
    Vo::NumberConversion::UserDirectory* directory = g_userDirectory.load();
    if (!directory) return 0;
    const Vo::String name = directory->GetConnectPoint(FlatWide(clientType), FlatWide(user));
    // An empty name is written as well, replacing older text, although the function then returns
    // 0. Without a directory the output is not touched.
    FlatAssign(output, name);
    return name.IsEmpty() ? 0 : 1;
  });
}

void NCGetUserVariables(const char* user, NCVariableList* output) {
  FlatGuard([&] {
    VariableSet set;
    if (Vo::NumberConversion::UserDirectory* directory = g_userDirectory.load())
      directory->GetUserVariables(FlatWide(user), set);
    // Runs without a directory too, so the output ends up empty rather than keeping old entries.
    NCVariableListFill(output, set);
    return 0;
  });
}

int NCGetConnectPoints(const char* client, NCText* output) {
  return FlatGuard([&] {
    Vo::RefHolder<Vo::NumberConversion::NCMainTree> tree =
        Vo::NumberConversion::NumberConversionAdmin::GetSingletonInst().GetMainTree();
    // Locals are destroyed in reverse order, so the lock is released while the holder still keeps
    // the tree. Declaring the guard first would break that.
    Vo::GuardRead guard(tree->GetLock());
    const Vo::NumberConversion::NCOAdmin& ncos = tree->GetNCOAdmin();
    const Vo::String name = FlatWide(client);
    if (!ncos.IsClientRegistered(name)) return 0;
    FlatJoinKeys(ncos.GetClient(name).GetConnectPointList(), output);
    return 1;
  });
}

int NCGetLocations(NCText* output) {
  return FlatGuard([&] {
    Vo::RefHolder<Vo::NumberConversion::NCMainTree> tree =
        Vo::NumberConversion::NumberConversionAdmin::GetSingletonInst().GetMainTree();
    // The lock has to cover the whole walk, because FlatJoinKeys iterates over the tree's own set.
    Vo::GuardRead guard(tree->GetLock());
    FlatJoinKeys(tree->GetLocationAdmin().GetLocationSet(), output);
    return 1;
  });
}

int NCCallTypeToCode(int callType) { return Vo::NumberConversion::CallTypeToCode(callType); }

const char* NCResultName(int code) { return Vo::NumberConversion::ResultName(code); }
