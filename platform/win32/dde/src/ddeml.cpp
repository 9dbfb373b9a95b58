/*
 * Answers the client side of the DDE management calls from a script held in memory, with no real
 * server behind it. A client initializes an instance, makes string handles, connects, sends
 * execute transactions and uninitializes; these calls are logged as text together with any error
 * code. One shared state holds the script, the log and the handle tables. The exported functions
 * lock it, and the helpers that take a DdeState& expect the lock to be held already, because the
 * mutex is not recursive.
 */
#include "win32/ddeml.h"

#include <strings.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win32/utf.h"

namespace {

// Keeps the handles an instance owns, so that ownership can be checked and DdeUninitialize can
// release whatever is still open.
struct DdeInstance {
  UINT lastError = DMLERR_NO_ERROR;
  std::set<ULONG_PTR> strings, convs;
};
// The owning instance, which lets calls that receive just a conversation handle find where to
// store their error.
struct DdeConv {
  DWORD inst;
};

struct DdeState {
  std::mutex lock;
  win32::DdeServerScript script;
  std::vector<std::string> calls;
  std::map<DWORD, DdeInstance> instances;
  std::map<ULONG_PTR, std::string> strings;  // handle -> name
  std::map<ULONG_PTR, DdeConv> convs;
  // Strings and conversations draw from this one counter, so a string handle never equals a
  // conversation handle. Starting above zero keeps null free to mean "no handle".
  ULONG_PTR nextHandle = 0x100;
  // Starts at 1 because 0 stands for "no instance", both in a caller's variable and in DdeRecord.
  DWORD nextInst = 1;
  DWORD nextTransaction = 1;
};
DdeState& Dde() {
  // Never deleted, so a call made while other static objects are being destroyed still finds a
  // live state.
  static auto* s = new DdeState;
  return *s;
}

std::string DdeHex(unsigned long v) {
  // Twenty bytes hold the longest 64-bit result: "0x", 16 digits and the terminator make 19.
  char b[20];
  std::snprintf(b, sizeof b, "0x%lx", v);
  return b;
}
// Records a call with its outcome and sets the instance's error; the lock is held.
void DdeRecord(DdeState& s, std::string call, DWORD inst, UINT error) {
  // A failure shows in the log as, for example, "DdeDisconnect -> 0x4006"; a success has no
  // suffix.
  if (error != DMLERR_NO_ERROR) call += " -> " + DdeHex(error);
  s.calls.push_back(std::move(call));
  // Success overwrites an earlier error too. An inst of 0 matches no instance, so such a call is
  // logged without touching any stored error.
  if (auto it = s.instances.find(inst); it != s.instances.end()) it->second.lastError = error;
}
std::string DdeName(DdeState& s, HSZ hsz) {
  auto it = s.strings.find(reinterpret_cast<ULONG_PTR>(hsz));
  return it == s.strings.end() ? std::string() : it->second;
}
// Null counts as owned, even for an unknown instance, because DdeConnect takes a null name as
// "any". Callers that need a real handle must test for null themselves.
bool DdeOwns(DdeState& s, DWORD inst, HSZ hsz) {
  auto it = s.instances.find(inst);
  return hsz == nullptr || (it != s.instances.end() && it->second.strings.count(reinterpret_cast<ULONG_PTR>(hsz)));
}

UINT DdeInitializeAny(LPDWORD idInst, PFNCALLBACK callback, DWORD command) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  UINT error = DMLERR_NO_ERROR;
  // The pointer is tested before it is read. The variable must hold 0 on entry, so an id already
  // in use cannot be initialized again.
  if (!idInst || !callback || *idInst != 0) error = DMLERR_INVALIDPARAMETER;
  else if (!(command & APPCMD_CLIENTONLY)) error = DMLERR_DLL_USAGE;
  if (error == DMLERR_NO_ERROR) {
    *idInst = s.nextInst++;
    // Indexing the map creates the entry with its defaults; from here on the id is valid.
    s.instances[*idInst];
  }
  DdeRecord(s, "DdeInitialize " + DdeHex(command), 0, error);
  return error;
}

HSZ DdeCreateStringAny(DWORD idInst, const std::string& text, bool valid) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  auto it = s.instances.find(idInst);
  // Tested before the text, so an unknown instance is reported as such even when the text is bad
  // as well.
  if (it == s.instances.end()) {
    DdeRecord(s, "DdeCreateStringHandle " + text, 0, DMLERR_DLL_NOT_INITIALIZED);
    return nullptr;
  }
  if (!valid) {
    DdeRecord(s, "DdeCreateStringHandle " + text, idInst, DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  // Equal texts are not merged: creating "TOPIC" twice gives two handles, and each is freed
  // separately.
  const ULONG_PTR h = s.nextHandle++;
  s.strings[h] = text;
  it->second.strings.insert(h);
  DdeRecord(s, "DdeCreateStringHandle " + text, idInst, DMLERR_NO_ERROR);
  return reinterpret_cast<HSZ>(h);
}

}  // namespace

UINT DdeInitializeA(LPDWORD idInst, PFNCALLBACK callback, DWORD command, DWORD) {
  return DdeInitializeAny(idInst, callback, command);
}
UINT DdeInitializeW(LPDWORD idInst, PFNCALLBACK callback, DWORD command, DWORD) {
  return DdeInitializeAny(idInst, callback, command);
}

HSZ DdeCreateStringHandleA(DWORD idInst, LPCSTR text, int codePage) {
  const bool valid = text && *text && (codePage == 0 || codePage == CP_WINANSI);
  // A null text is logged as an empty one, since a std::string must not be built from a null
  // pointer.
  return DdeCreateStringAny(idInst, text ? text : "", valid);
}
HSZ DdeCreateStringHandleW(DWORD idInst, LPCWSTR text, int codePage) {
  const bool valid = text && *text && (codePage == 0 || codePage == CP_WINUNICODE);
  return DdeCreateStringAny(idInst, text ? win32::Utf16ToUtf8(text) : "", valid);
}

BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  // Fetched before the handle is erased, so that the log can still name it.
  const std::string name = DdeName(s, hsz);
  if (hsz == nullptr || !DdeOwns(s, idInst, hsz)) {
    DdeRecord(s, "DdeFreeStringHandle " + name, idInst, DMLERR_INVALIDPARAMETER);
    return FALSE;
  }
  s.strings.erase(reinterpret_cast<ULONG_PTR>(hsz));
  // DdeOwns has just proved that the instance exists, so the index cannot create a new one.
  s.instances[idInst].strings.erase(reinterpret_cast<ULONG_PTR>(hsz));
  DdeRecord(s, "DdeFreeStringHandle " + name, idInst, DMLERR_NO_ERROR);
  return TRUE;
}

HCONV DdeConnect(DWORD idInst, HSZ service, HSZ topic, PCONVCONTEXT context) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  const std::string svc = DdeName(s, service), top = DdeName(s, topic);
  const std::string call = "DdeConnect " + svc + "|" + top;
  auto inst = s.instances.find(idInst);
  if (inst == s.instances.end()) {
    DdeRecord(s, call, 0, DMLERR_DLL_NOT_INITIALIZED);
    return nullptr;
  }
  // Conversation contexts are not supported: any non-null one is refused, as are names that belong
  // to another instance.
  if (context || !DdeOwns(s, idInst, service) || !DdeOwns(s, idInst, topic)) {
    DdeRecord(s, call, idInst, DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  bool found = false;
  // A null service or topic matches anything; otherwise case is ignored, so "VELDRA" reaches a
  // scripted "Veldra".
  for (const auto& [sv, tp] : s.script.topics)
    found = found || ((!service || strcasecmp(sv.c_str(), svc.c_str()) == 0) &&
                      (!topic || strcasecmp(tp.c_str(), top.c_str()) == 0));
  // A refusal is used up just by an attempt that would have connected. With refusals at 1, the
  // first matching connect fails and the second succeeds.
  if (found && s.script.refusals > 0) {
    --s.script.refusals;
    found = false;
  }
  if (!found) {
    DdeRecord(s, call, idInst, DMLERR_NO_CONV_ESTABLISHED);
    return nullptr;
  }
  const ULONG_PTR h = s.nextHandle++;
  s.convs[h] = DdeConv{idInst};
  inst->second.convs.insert(h);
  DdeRecord(s, call, idInst, DMLERR_NO_ERROR);
  return reinterpret_cast<HCONV>(h);
}

HDDEDATA DdeClientTransaction(LPBYTE data, DWORD cbData, HCONV conv, HSZ, UINT, UINT type, DWORD timeout,
                              LPDWORD result) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  // The text is built before any check, so refused transactions are logged with their data too. A
  // zero byte is written as a backslash and "0", which makes a sent terminator visible.
  std::string call = "DdeClientTransaction " + DdeHex(type) + " " + DdeHex(timeout) + " ";
  if (data)
    for (DWORD i = 0; i < cbData; ++i) call += data[i] ? std::string(1, static_cast<char>(data[i])) : "\\0";
  auto c = s.convs.find(reinterpret_cast<ULONG_PTR>(conv));
  if (c == s.convs.end()) {
    DdeRecord(s, call, 0, DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  const DWORD inst = c->second.inst;
  if (type != XTYP_EXECUTE || !data || cbData == 0) {
    DdeRecord(s, call, inst, DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  if (s.script.failTransactions) {
    DdeRecord(s, call, inst, DMLERR_POSTMSG_FAILED);
    return nullptr;
  }
  // Asynchronous transactions get ids counting up from 1, synchronous ones 0. The variable is left
  // alone when the transaction fails.
  if (result) *result = timeout == TIMEOUT_ASYNC ? s.nextTransaction++ : 0;
  DdeRecord(s, call, inst, DMLERR_NO_ERROR);
  // Merely a non-null mark of success; there is no data object behind it.
  return reinterpret_cast<HDDEDATA>(ULONG_PTR{1});
}

BOOL DdeDisconnect(HCONV conv) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  auto c = s.convs.find(reinterpret_cast<ULONG_PTR>(conv));
  if (c == s.convs.end()) {
    DdeRecord(s, "DdeDisconnect", 0, DMLERR_INVALIDPARAMETER);
    return FALSE;
  }
  const DWORD inst = c->second.inst;
  // Must come before the next line, which invalidates c. The instance is sure to exist, because
  // DdeUninitialize removes its conversations along with it.
  s.instances[inst].convs.erase(c->first);
  s.convs.erase(c);
  DdeRecord(s, "DdeDisconnect", inst, DMLERR_NO_ERROR);
  return TRUE;
}

BOOL DdeUninitialize(DWORD idInst) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  auto it = s.instances.find(idInst);
  if (it == s.instances.end()) {
    DdeRecord(s, "DdeUninitialize", 0, DMLERR_DLL_NOT_INITIALIZED);
    return FALSE;
  }
  // The shared tables are cleared first, since the lists of handles to remove disappear with the
  // instance.
  for (ULONG_PTR h : it->second.strings) s.strings.erase(h);
  for (ULONG_PTR h : it->second.convs) s.convs.erase(h);
  s.instances.erase(it);
  DdeRecord(s, "DdeUninitialize", 0, DMLERR_NO_ERROR);
  return TRUE;
}

UINT DdeGetLastError(DWORD idInst) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  auto it = s.instances.find(idInst);
  if (it == s.instances.end()) return DMLERR_DLL_NOT_INITIALIZED;
  const UINT error = it->second.lastError;
  // Reading resets the error, so a second call in a row answers DMLERR_NO_ERROR. This call is not
  // logged.
  it->second.lastError = DMLERR_NO_ERROR;
  return error;
}

namespace win32 {

void ScriptDdeServers(const DdeServerScript& script) {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  // Replaces the script and empties the log, but instances, handles and counters live on, so a
  // script can be changed in the middle of a session.
  s.script = script;
  s.calls.clear();
}

std::vector<std::string> DdeCalls() {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  return s.calls;
}

int DdeOpenObjects() {
  DdeState& s = Dde();
  std::lock_guard g(s.lock);
  return static_cast<int>(s.instances.size() + s.strings.size() + s.convs.size());
}

}  // namespace win32
