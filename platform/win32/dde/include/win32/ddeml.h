// Dynamic data exchange as a client uses it: an instance, string handles for service and topic
// names, a conversation and execute transactions. No other program here offers DDE, so the
// servers are a scripted table of this process (win32::ScriptDdeServers), and every call is
// recorded for tests to read back.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

using HCONV = HANDLE;
using HSZ = HANDLE;
using HDDEDATA = HANDLE;
using PFNCALLBACK = HDDEDATA (*)(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                 ULONG_PTR data1, ULONG_PTR data2);
// Conversation options; only the defaults (a null pointer) are supported.
struct tagCONVCONTEXT;
using PCONVCONTEXT = tagCONVCONTEXT*;

inline constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
inline constexpr DWORD CBF_SKIP_ALLNOTIFICATIONS = 0x003C0000;
inline constexpr int CP_WINANSI = 1004;
inline constexpr int CP_WINUNICODE = 1200;
inline constexpr UINT XTYP_EXECUTE = 0x4050;
inline constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFF;

inline constexpr UINT DMLERR_NO_ERROR = 0;
inline constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
inline constexpr UINT DMLERR_DLL_USAGE = 0x4004;
inline constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
inline constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
inline constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;

// Starts a client instance (*idInst must be 0; APPCMD_CLIENTONLY is required, as this layer
// has no DDE servers of its own). Returns DMLERR_NO_ERROR and the new instance id.
UINT DdeInitializeA(LPDWORD idInst, PFNCALLBACK callback, DWORD command, DWORD reserved);
UINT DdeInitializeW(LPDWORD idInst, PFNCALLBACK callback, DWORD command, DWORD reserved);
// A handle for a name, owned by the instance (CP_WINANSI for the A form, CP_WINUNICODE for
// the W form, 0 for either); null for an unknown instance or a missing name.
HSZ DdeCreateStringHandleA(DWORD idInst, LPCSTR text, int codePage);
HSZ DdeCreateStringHandleW(DWORD idInst, LPCWSTR text, int codePage);
BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz);
// Connects to a server of the service and topic (names match without regard to case; a null
// handle matches any). No such server: null, and DMLERR_NO_CONV_ESTABLISHED for DdeGetLastError.
HCONV DdeConnect(DWORD idInst, HSZ service, HSZ topic, PCONVCONTEXT context);
// Only XTYP_EXECUTE: sends cbData bytes of pData to the conversation's server. Success gives a
// non-null result; with TIMEOUT_ASYNC *result receives the transaction's id.
HDDEDATA DdeClientTransaction(LPBYTE data, DWORD cbData, HCONV conv, HSZ item, UINT format, UINT type,
                              DWORD timeout, LPDWORD result);
BOOL DdeDisconnect(HCONV conv);
// Ends the instance with its conversations and string handles.
BOOL DdeUninitialize(DWORD idInst);
// The instance's last error, which this call resets.
UINT DdeGetLastError(DWORD idInst);

#define DdeInitialize DdeInitializeW
#define DdeCreateStringHandle DdeCreateStringHandleW

namespace win32 {

// The DDE servers of this process as tests script them.
struct DdeServerScript {
  // Service and topic pairs that accept a conversation.
  std::vector<std::pair<std::string, std::string>> topics;
  // Connection attempts refused before the topics answer (a server still starting).
  int refusals = 0;
  // Transactions cannot be delivered (the server went away).
  bool failTransactions = false;
};
// Scripts the servers and drops the calls recorded so far.
void ScriptDdeServers(const DdeServerScript& script);
// The calls since ScriptDdeServers, one line each: "DdeInitialize 0x3c0010",
// "DdeCreateStringHandle VELDRA", "DdeConnect VELDRA|TOPIC", "DdeClientTransaction 0x4050
// 0xffffffff <bytes>" (the bytes as text, a NUL as "\0"), "DdeDisconnect",
// "DdeFreeStringHandle VELDRA", "DdeUninitialize"; a failed call ends in " -> <error>".
std::vector<std::string> DdeCalls();
// Instances, string handles and conversations not yet ended or freed.
int DdeOpenObjects();

}  // namespace win32
