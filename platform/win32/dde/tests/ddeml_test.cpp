/*
 * Tests the scripted DDE client calls through their public functions: one test walks a complete
 * conversation and compares the log, the other provokes failures and reads back their codes. Both
 * work on the same process-wide state, so each installs its own script and uninitializes its
 * instances, which brings the count of open objects back to zero. Since installing a script
 * empties the log, the log comparison covers just the calls made after it.
 */
#include "win32/ddeml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Initialization refuses a null callback, so one must be passed although its answer is not used
// here.
HDDEDATA DdeTestCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

constexpr DWORD kClient = APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS;

// A client's whole conversation: every call recorded, the execute's bytes as sent, and
// nothing left open afterwards.
TEST(Ddeml, ClientConversation) {
  // The scripted spelling differs in case from the names used below, so the connection also proves
  // that matching ignores case.
  win32::ScriptDdeServers({{{"Veldra", "Topic"}}});
  DWORD inst = 0;
  ASSERT_EQ(DdeInitializeA(&inst, DdeTestCallback, kClient, 0), DMLERR_NO_ERROR);
  HSZ service = DdeCreateStringHandleA(inst, "VELDRA", CP_WINANSI);
  HSZ topic = DdeCreateStringHandleW(inst, u"TOPIC", CP_WINUNICODE);
  ASSERT_TRUE(service && topic);
  HCONV conv = DdeConnect(inst, service, topic, nullptr);
  ASSERT_NE(conv, nullptr);
  char text[] = "AC_AutoSend(x)";
  DWORD id = 0;
  // sizeof counts the terminator, which is why the expected log entry ends in a visible zero byte.
  EXPECT_NE(DdeClientTransaction(reinterpret_cast<LPBYTE>(text), sizeof text, conv, nullptr, 0, XTYP_EXECUTE,
                                 TIMEOUT_ASYNC, &id),
            nullptr);
  // An asynchronous transaction must hand out a non-zero id.
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(DdeDisconnect(conv));
  EXPECT_FALSE(DdeDisconnect(conv));
  EXPECT_TRUE(DdeFreeStringHandle(inst, service));
  // The topic handle was not freed by hand, so the zero count on the next line shows that
  // uninitializing releases it.
  EXPECT_TRUE(DdeUninitialize(inst));
  EXPECT_EQ(win32::DdeOpenObjects(), 0);
  EXPECT_EQ(win32::DdeCalls(), (std::vector<std::string>{
                                   "DdeInitialize 0x3c0010",
                                   "DdeCreateStringHandle VELDRA",
                                   "DdeCreateStringHandle TOPIC",
                                   "DdeConnect VELDRA|TOPIC",
                                   "DdeClientTransaction 0x4050 0xffffffff AC_AutoSend(x)\\0",
                                   "DdeDisconnect",
                                   "DdeDisconnect -> 0x4006",
                                   "DdeFreeStringHandle VELDRA",
                                   "DdeUninitialize",
                               }));
}

// Failures give null or FALSE and leave their reason for DdeGetLastError, which resets it.
TEST(Ddeml, Failures) {
  // Must still be 0 after the two refused calls, or the third would be refused as well.
  DWORD inst = 0;
  EXPECT_EQ(DdeInitializeA(&inst, DdeTestCallback, 0, 0), DMLERR_DLL_USAGE);  // no servers here
  EXPECT_EQ(DdeInitializeA(&inst, nullptr, kClient, 0), DMLERR_INVALIDPARAMETER);
  ASSERT_EQ(DdeInitializeA(&inst, DdeTestCallback, kClient, 0), DMLERR_NO_ERROR);
  DWORD other = 0;
  ASSERT_EQ(DdeInitializeA(&other, DdeTestCallback, kClient, 0), DMLERR_NO_ERROR);
  HSZ service = DdeCreateStringHandleA(inst, "VELDRA", CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(inst, "TOPIC", CP_WINANSI);
  EXPECT_EQ(DdeCreateStringHandleA(inst, "", CP_WINANSI), nullptr);
  EXPECT_EQ(DdeGetLastError(inst), DMLERR_INVALIDPARAMETER);
  // The first read took the error away, so the second finds none.
  EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_ERROR);

  // One script with the expected outcome of a connect to VELDRA and TOPIC. The number after the
  // topics is how many matching connects are refused first, so "still starting" fails although its
  // names match.
  struct Case {
    const char* what;
    win32::DdeServerScript script;
    bool connects;
    UINT error;
  } cases[] = {
      {"no server", {}, false, DMLERR_NO_CONV_ESTABLISHED},
      {"other topic", {{{"VELDRA", "SYSTEM"}}}, false, DMLERR_NO_CONV_ESTABLISHED},
      {"still starting", {{{"VELDRA", "TOPIC"}}, 1}, false, DMLERR_NO_CONV_ESTABLISHED},
      {"server", {{{"veldra", "topic"}}}, true, DMLERR_NO_ERROR},
  };
  for (const auto& c : cases) {
    win32::ScriptDdeServers(c.script);
    // The conversation opened by the "server" row is not disconnected; uninitializing inst at the
    // end closes it.
    EXPECT_EQ(DdeConnect(inst, service, topic, nullptr) != nullptr, c.connects) << c.what;
    EXPECT_EQ(DdeGetLastError(inst), c.error) << c.what;
  }
  // Names of another instance are not this one's.
  EXPECT_EQ(DdeConnect(other, service, topic, nullptr), nullptr);
  // The script left by the loop would accept these names, so the failure comes from ownership
  // alone.
  EXPECT_EQ(DdeGetLastError(other), DMLERR_INVALIDPARAMETER);

  // A transaction without a conversation, or one that cannot be delivered.
  char text[] = "x";
  // Without a conversation no instance can be found, so there is no stored error to check, just
  // the null result.
  EXPECT_EQ(DdeClientTransaction(reinterpret_cast<LPBYTE>(text), 2, nullptr, nullptr, 0, XTYP_EXECUTE,
                                 TIMEOUT_ASYNC, nullptr),
            nullptr);
  // No refusals, but failing transactions: the connect succeeds and the execute after it does not.
  win32::ScriptDdeServers({{{"VELDRA", "TOPIC"}}, 0, true});
  HCONV conv = DdeConnect(inst, service, topic, nullptr);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(DdeClientTransaction(reinterpret_cast<LPBYTE>(text), 2, conv, nullptr, 0, XTYP_EXECUTE, 1000, nullptr),
            nullptr);
  EXPECT_EQ(DdeGetLastError(inst), DMLERR_POSTMSG_FAILED);

  // Ending an instance ends its conversations and frees its names.
  EXPECT_TRUE(DdeUninitialize(inst));
  EXPECT_TRUE(DdeUninitialize(other));
  EXPECT_FALSE(DdeUninitialize(inst));
  // The handle was valid until its instance ended, which shows that the conversation went with it.
  EXPECT_FALSE(DdeDisconnect(conv));
  EXPECT_EQ(win32::DdeOpenObjects(), 0);
}

}  // namespace
