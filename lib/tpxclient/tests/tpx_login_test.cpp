// The user session through the real service-provider program to an in-process messaging
// server: the request objects of both login forms, single sign-on, the finish step and logout,
// the number-conversion hooks, and the password change.
#if defined(TPX_PROGRAM) && defined(TPX_TEST_SERVER)

#include "tpxclient/tpx_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "foundation/char_table.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/login_directory.h"
#include "tpxclient/ncolib.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_keys.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/wire.h"

namespace {

using namespace std::chrono_literals;
namespace wire = tpx::wire;

// Each test calls Start itself, because the server option decides which login request the client
// sends: SMI_LOGIN without session_start, SMI_SESSION_START with it. Server, provider and client
// come up in that order and are taken down in reverse.
class UserSession : public testing_support::RootTest {
 protected:
  void Start(bool session_start) {
    testing_server::Options options;
    options.session_start = session_start;
    server_ = std::make_unique<testing_server::MessagingServer>(options);
    server_->AddUser({"alice", tpx::PasswordKey("secret"), "Alice A.", ""});
    server_->AddUser({"DOM\\bob", tpx::PasswordKey("pw"), "", ""});
    // These two have key 0 and serve the single sign-on test, where the client sends a hash of the
    // name instead of a password key.
    server_->AddUser({"CORP\\JDOE", 0, "", ""});
    server_->AddUser({"NWUSER", 0, "", ""});
    // The port is known only once the server runs, and the provider's settings need it, so the
    // provider is installed after this and the client started last.
    const std::uint16_t port = server_->Start();
    ASSERT_TRUE(e2e::InstallProvider(TPX_PROGRAM, (root() / "logs").string(), "TESTSRV", port));
    ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  }
  void TearDown() override {
    // The hooks are process-wide and may hold references to locals of the test body, which are
    // gone by now. They are cleared before anything else can call them.
    tpx::SetLoginIdentity({});
    tpx::SetNcoLibEntryPoints({});
    tpx::SetSyncConfig(nullptr);
    tpx::set_ncolib_at_logout(0, false);
    // A test may end early or before start-up succeeded, so cleanup is called only when there is a
    // session to end.
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    e2e::Run(TPX_PROGRAM, {"qstop"});
    if (server_) server_->Stop();
    RootTest::TearDown();
  }
  // The login object of the next login request the server receives.
  std::string NextObject(std::uint32_t type, std::uint32_t tag, std::uint64_t from) {
    // Callers take the sequence number before they log in and pass it as from, so an earlier login
    // of the same type is not matched. The result is empty when no request comes within ten
    // seconds or it lacks the tag; callers check the size before they read bytes.
    auto r = server_->WaitFor(testing_server::IsRequest(type), 10s, from);
    if (!r) return {};
    const testing_server::Object* o = r->message.Find(tag);
    return o ? o->data : std::string();
  }
  // The pointer borrows the string's buffer and is good only while that string lives unchanged.
  static const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

  std::unique_ptr<testing_server::MessagingServer> server_;
};

TEST_F(UserSession, LoginFormObjectsFinishAndLogout) {
  Start(false);
  const std::uint32_t key = tpx::PasswordKey("secret");
  std::uint64_t from = server_->NextSequence();
  EXPECT_EQ(tpx::validate("TESTSRV", "alice", key, "x", false), 1) << tpx::last_error();
  EXPECT_EQ(tpx::state(), tpx::kStarted);  // checked only, detached again
  std::string o = NextObject(SMI_LOGIN, SMI_OBJTAG_LOGIN, from);
  // The name fills the first 64 bytes and the key the next 4; the remaining 64 are not checked
  // here.
  ASSERT_EQ(o.size(), 132u);
  EXPECT_EQ(wire::GetFieldText(Bytes(o), 64), "alice");
  EXPECT_EQ(wire::GetU32(Bytes(o) + 64), key);

  // A domain user is sent scrambled, keyed over the whole field.
  from = server_->NextSequence();
  // The password travels as the third part of the name, so the key argument is 0.
  EXPECT_EQ(tpx::validate("TESTSRV", "DOM\\bob\\pw", 0, "", false), 1) << tpx::last_error();
  o = NextObject(SMI_LOGIN, SMI_OBJTAG_LOGIN, from);
  ASSERT_EQ(o.size(), 132u);
  // A leading 1 marks the scrambled form, which moves the name to offset 1. The key at offset 64
  // is a hash of the field as sent, mark byte included, not of the readable name.
  EXPECT_EQ(o[0], 1);
  EXPECT_EQ(static_cast<std::uint8_t>(o[1]), SMI_LoginScrambleByte('D'));
  EXPECT_EQ(wire::GetU32(Bytes(o) + 64), SMI_NameHash(o.c_str()));

  // A wrong key gives 2, as distinct from 0 below, where no login is possible in the present
  // state. Even with the attach asked for, a refused login leaves the client detached and without
  // a user address.
  EXPECT_EQ(tpx::validate("TESTSRV", "alice", key + 1, "", true), 2);
  EXPECT_EQ(tpx::state(), tpx::kStarted);
  EXPECT_TRUE(tpx::user_address().empty());

  ASSERT_EQ(tpx::validate("TESTSRV", "alice", key, "", true), 1) << tpx::last_error();
  EXPECT_EQ(tpx::state(), tpx::kAttached);
  EXPECT_EQ(tpx::user(), "alice");
  EXPECT_EQ(tpx::server(), "TESTSRV");
  // This is the display name from the server's user entry, not the name typed at login.
  EXPECT_EQ(tpx::login_name(), "Alice A.");
  EXPECT_EQ(tpx::user_address(), "ZVK:TESTSRV/alice");
  EXPECT_EQ(tpx::address().rfind("ZVK:", 0), 0u) << tpx::address();
  EXPECT_EQ(tpx::validate("TESTSRV", "alice", key, "", true), 0);  // already attached
  EXPECT_EQ(tpx::last_error(), 20001u);

  EXPECT_TRUE(tpx::logout());
  EXPECT_EQ(tpx::state(), tpx::kStarted);
  EXPECT_TRUE(tpx::user_address().empty());
  EXPECT_TRUE(tpx::address().empty());
  EXPECT_EQ(tpx::last_error(), 20001u);  // the accessors say: not attached
  EXPECT_FALSE(tpx::logout());
  EXPECT_EQ(tpx::last_error(), 20001u);
}

TEST_F(UserSession, SingleSignOnFormsOfSessionStart) {
  Start(true);
  tpx::LoginIdentity id;
  std::string computer = "PC1";
  // The lower-case answers show that the client makes the name upper case: "corp" and "jdoe" are
  // sent as CORP\JDOE. computer is captured by reference, so changing it later changes the hook's
  // answer without registering it again.
  id.domain_user = [&](std::string& d, std::string& u, std::string& c) {
    d = "corp";
    u = "jdoe";
    c = computer;
    return true;
  };
  id.netware_user = [](std::string& n) {
    n = "nwuser";
    return true;
  };
  tpx::SetLoginIdentity(id);
  std::uint64_t from = server_->NextSequence();
  // An empty user name asks for single sign-on.
  EXPECT_EQ(tpx::validate("TESTSRV", "", 0, "", false), 1) << tpx::last_error();
  std::string o = NextObject(SMI_SESSION_START, SMI_OBJTAG_SESSION_START, from);
  ASSERT_EQ(o.size(), 500u);
  EXPECT_EQ(wire::GetFieldText(Bytes(o), 64), "CORP\\JDOE");
  EXPECT_EQ(wire::GetU32(Bytes(o) + 64), SMI_NameHash("CORP\\JDOE"));

  // The logon domain is the computer itself: the NetWare name is used.
  computer = "CORP";
  from = server_->NextSequence();
  EXPECT_EQ(tpx::validate("TESTSRV", "", 0, "", false), 1) << tpx::last_error();
  o = NextObject(SMI_SESSION_START, SMI_OBJTAG_SESSION_START, from);
  ASSERT_EQ(o.size(), 500u);
  // A leading 2 marks the NetWare form; the name follows in the 63 bytes left of the field.
  EXPECT_EQ(o[0], 2);
  EXPECT_EQ(wire::GetFieldText(Bytes(o) + 1, 63), "NWUSER");
}

TEST_F(UserSession, NumberConversionStartsAfterLoginAndStopsAtLogout) {
  Start(true);
  std::u16string app, folder;
  int releases = 0;
  tpx::SetNcoLibEntryPoints({[&](const std::u16string& a, const std::u16string& f, bool start) {
                               app = a;
                               folder = f;
                               return start;
                             },
                             [&] { ++releases; }});
  tpx::SetSyncConfig([](const std::string& server, std::string& out) {
    out = "/sync/" + server;
    return true;
  });
  tpx::set_ncolib_at_logout(1, true);  // only flag 0 sets the switch
  ASSERT_EQ(tpx::validate("TESTSRV", "alice", tpx::PasswordKey("secret"), "", true), 1);
  // Only the start hook fills folder, so an empty one proves that the hook was not called.
  EXPECT_TRUE(folder.empty());
  ASSERT_TRUE(tpx::logout());
  EXPECT_EQ(releases, 0);

  tpx::set_ncolib_at_logout(0, true);
  ASSERT_EQ(tpx::validate("TESTSRV", "alice", tpx::PasswordKey("secret"), "", true), 1);
  // The application name is the applet name given to tpx::startup in Start.
  EXPECT_EQ(app, u"tester");
  EXPECT_EQ(folder, u"/sync/TESTSRV");
  ASSERT_TRUE(tpx::logout());
  EXPECT_EQ(releases, 1);

  // An exception from the hook must not reach the caller; ncolib_init turns it into false.
  tpx::SetNcoLibEntryPoints({[](const std::u16string&, const std::u16string&, bool) -> bool {
                               throw std::runtime_error("broken configuration");
                             },
                             nullptr});
  EXPECT_FALSE(tpx::ncolib_init("x"));
}

// The login sets up the directory access for the server with option 1 and reads the server's
// ANSI code page setting from it; an entry marked deleted is not a setting.
std::string g_initServer;
int g_initOption = -1;
// The directory calls are plain function pointers, so the spy cannot capture anything and finds
// the real function and its records in globals.
bool (*g_realInit)(const char*, std::uint8_t) = nullptr;

TEST_F(UserSession, LoginReadsTheCodePageSettingButNotADeletedOne) {
  Start(true);
  const tpx::LoginDirectory real = tpx::GetLoginDirectory();
  ASSERT_NE(real.init, nullptr);
  g_realInit = real.init;
  tpx::LoginDirectory spy = real;
  spy.init = [](const char* name, std::uint8_t option) {
    g_initServer = name;
    g_initOption = option;
    return g_realInit(name, option);
  };
  tpx::SetLoginDirectory(spy);
  // Puts the real calls back even when an ASSERT leaves the test early; otherwise later tests
  // would log in through the spy.
  struct Restore {
    tpx::LoginDirectory calls;
    ~Restore() { tpx::SetLoginDirectory(calls); }
  } restore{real};
  testing_server::DirectoryService directory;
  directory.Serve(*server_);
  T_CORREL setting;
  std::strcpy(setting.domain, "$LOCAL");
  std::strcpy(setting.classname, "DATABASE");
  std::strcpy(setting.classvalue, "SETTING");
  std::strcpy(setting.keyname, "ANSICODEPAGE");
  std::strcpy(setting.keyvalue, "1252");
  setting.a_id = directory.Put(setting);
  struct Case {
    std::uint16_t flags;
    // The value expected from IsOemConversionOff after login. The order of the cases matters: the
    // deleted entry comes second, so its 0 also shows that the 1252 of the login before does not
    // linger.
    std::int32_t conversion_off;
  } cases[] = {{0, 1252}, {1, 0}};
  for (const Case& c : cases) {
    setting.flags = c.flags;
    // The entry keeps its id, so Put replaces it and the directory never holds both versions.
    ASSERT_EQ(directory.Put(setting), setting.a_id);
    ASSERT_EQ(tpx::validate("TESTSRV", "alice", tpx::PasswordKey("secret"), "", true), 1);
    EXPECT_EQ(CharTable::IsOemConversionOff(), c.conversion_off) << c.flags;
    EXPECT_EQ(g_initServer, "TESTSRV");
    EXPECT_EQ(g_initOption, 1);
    ASSERT_TRUE(tpx::logout());
  }
  CharTable::SetOemConversionOff(0);
}

TEST_F(UserSession, PasswordChangeAttachesForItsCall) {
  Start(true);
  std::string text;
  // bits starts at 7 so that the 0 after the successful change must have been written by the call.
  std::uint32_t key = 0, bits = 7;
  // The new password is given twice, then the old one. A wrong old one gives 20020, and the client
  // is detached again afterwards, as it is after success.
  EXPECT_EQ(tpx::change_password("TESTSRV", "alice", "newer", "newer", "wrong", &text, &key, &bits), 20020u);
  EXPECT_NE(bits, 0u);
  EXPECT_EQ(tpx::state(), tpx::kStarted);
  EXPECT_EQ(tpx::change_password("TESTSRV", "alice", "newer", "newer", "secret", &text, &key, &bits), 0u);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(key, tpx::PasswordKey("newer"));
  EXPECT_EQ(text, tpx::ProtectedPasswordText("alice", "newer"));
  EXPECT_EQ(tpx::state(), tpx::kStarted);
  // Logging in with the returned key and text shows that the server really holds the new password.
  EXPECT_EQ(tpx::validate("TESTSRV", "alice", key, text.c_str(), false), 1);
}

}  // namespace

#endif
