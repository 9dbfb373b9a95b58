#include "mapi/mapi_standin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/module.h"

namespace {

// A program finds the stand-in where it loads the library, and each call is recorded as made.
TEST(MapiStandIn, LoadedByNameRecordsCalls) {
  // Logon succeeds while send returns 2, so the test sees that each call takes its own scripted
  // result.
  mapi::InstallStandIn({mapi::SUCCESS_SUCCESS, 2});
  HMODULE lib = LoadLibraryA("mapi32.dll");
  ASSERT_NE(lib, nullptr);
  auto logon = reinterpret_cast<mapi::LPMAPILOGON>(GetProcAddress(lib, "MAPILogon"));
  auto send = reinterpret_cast<mapi::LPMAPISENDMAIL>(GetProcAddress(lib, "MAPISendMail"));
  auto logoff = reinterpret_cast<mapi::LPMAPILOGOFF>(GetProcAddress(lib, "MAPILogoff"));
  ASSERT_TRUE(logon && send && logoff);
  mapi::LHANDLE session = 0;
  char profile[] = "Work", path[] = "C:\\a.tif", name[] = "a.tif", subject[] = "a.tif";
  EXPECT_EQ(logon(0, profile, nullptr, mapi::MAPI_PASSWORD_UI, 0, &session), mapi::SUCCESS_SUCCESS);
  mapi::MapiFileDesc file{};
  file.nPosition = static_cast<ULONG>(-1);
  file.lpszPathName = path;
  file.lpszFileName = name;
  mapi::MapiMessage m{};
  m.lpszSubject = subject;
  m.nFileCount = 1;
  m.lpFiles = &file;
  EXPECT_EQ(send(session, 0, &m, mapi::MAPI_DIALOG, 0), 2u);
  logoff(session, 0, 0, 0);
  FreeLibrary(lib);
  // MAPI_PASSWORD_UI, 0x20000, appears as decimal 131072 and MAPI_DIALOG as 8; the 77 in the send
  // and logoff lines shows that the session from logon was passed on.
  EXPECT_EQ(mapi::StandInCalls(), (std::vector<std::string>{
                                      "logon Work (null) 131072",
                                      "send 77 8 subject=a.tif text=(null) recips=0 msgflags=0 file=C:\\a.tif|a.tif|-1",
                                      "logoff 77",
                                  }));
  // A failed logon gives no session.
  mapi::InstallStandIn({3, mapi::SUCCESS_SUCCESS});
  // Starts nonzero, so the 0 expected below proves that the failed logon wrote to it.
  session = 5;
  EXPECT_EQ(logon(0, nullptr, nullptr, 0, 0, &session), 3u);
  EXPECT_EQ(session, 0u);
}

}  // namespace
