// The user session through veldra-testclient, with Tpx and veldra-testserver as real processes:
// both login forms, the refusal reasons, the session values, logout (also forced by a lost
// provider), password change, anonymous and profile logins, and no secret in any file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "tpxclient/tpx_login.h"

namespace {

using namespace std::chrono_literals;
using Client = e2e::TestClient;
namespace fs = std::filesystem;

constexpr char kDomainPassword[] = "Tr0ub4dor-x7";

class Login : public testing_support::RootTest {
 protected:
  void Start(std::vector<std::string> extra) {
    std::vector<std::string> options = {"--user", "alice:secret", "--user", "DOM\\bob:" + std::string(kDomainPassword),
                                        "--refuse", "r8:8", "--refuse", "r16:16", "--refuse", "r32:32",
                                        "--refuse", "r128:128"};
    options.insert(options.end(), extra.begin(), extra.end());
    std::uint16_t port = 0;
    server_ = e2e::StartTestServer(TESTSERVER_PROGRAM, options, port);
    ASSERT_TRUE(server_);
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    // A second program keeps the provider's server connection open across the logins and
    // logouts of the client under test, so each detach does not tear the connection down.
    holder_ = std::make_unique<Client>(TESTCLIENT_PROGRAM, "Keeper");
    ASSERT_TRUE(holder_->Do("attach TESTSRV", "attach ok")) << holder_->output();
  }
  void TearDown() override {
    holder_.reset();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    e2e::StopTestServer(server_);
    RootTest::TearDown();
  }
  // Files under the root that contain the text, in bytes or in UTF-16 (the registry's form).
  std::vector<std::string> FilesHolding(const std::string& text) {
    std::string wide;
    for (char ch : text) wide += std::string{ch, '\0'};
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root(), fs::directory_options::skip_permission_denied)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos)
        found.push_back(e.path().string());
    }
    return found;
  }
  std::unique_ptr<e2e::Child> server_, provider_;
  std::unique_ptr<Client> holder_;
};

// The session-start form: accepted, the session values, every refusal reason, password change.
TEST_F(Login, SessionStartFormByHand) {
  Start({});
  Client c(TESTCLIENT_PROGRAM, "Ovatelin");
  ASSERT_TRUE(c.Do("validate TESTSRV alice secret", "validate 1 0")) << c.output();
  EXPECT_TRUE(c.Expect("session alice ZVK:TESTSRV/alice ")) << c.output();
  EXPECT_TRUE(server_->WaitFor("SMI_SESSION_START")) << server_->output();
  EXPECT_TRUE(c.Do("logout", "logout ok")) << c.output();
  EXPECT_TRUE(c.Expect("state 1")) << c.output();

  for (const auto& [user, result] : std::vector<std::pair<std::string, std::string>>{
           {"r8", "8 20016"}, {"r16", "16 20017"}, {"r32", "32 20018"}, {"r128", "128 20019"}}) {
    EXPECT_TRUE(c.Do("validate TESTSRV " + user + " x", "validate " + result)) << c.output();
    EXPECT_TRUE(c.Do("state", "state 1")) << c.output();
  }
  EXPECT_TRUE(c.Do("validate TESTSRV nobody x", "validate 8 20016")) << c.output();

  EXPECT_TRUE(c.Do("passwd TESTSRV alice wrong newer", "passwd 20020 ")) << c.output();
  EXPECT_TRUE(c.Do("passwd TESTSRV alice secret newer", "passwd 0 0")) << c.output();
  EXPECT_TRUE(c.Do("state", "state 1")) << c.output();
  EXPECT_TRUE(c.Do("check TESTSRV alice secret", "check 8 20016")) << c.output();
  EXPECT_TRUE(c.Do("check TESTSRV alice newer", "check 1 0")) << c.output();
  EXPECT_TRUE(c.Do("state", "state 1")) << c.output();
}

// The older LOGIN form: plain and domain users, a wrong password, and a refused user.
TEST_F(Login, LoginFormByHand) {
  Start({"--no-session-start"});
  Client c(TESTCLIENT_PROGRAM, "Ovatelin");
  ASSERT_TRUE(c.Do("validate TESTSRV alice secret", "validate 1 0")) << c.output();
  EXPECT_TRUE(c.Expect("session alice ZVK:TESTSRV/alice ")) << c.output();
  EXPECT_TRUE(server_->WaitFor("SMI_LOGIN")) << server_->output();
  EXPECT_TRUE(c.Do("logout", "state 1")) << c.output();
  EXPECT_TRUE(c.Do("validate TESTSRV alice wrong", "validate 2 0")) << c.output();
  EXPECT_TRUE(c.Do("validate TESTSRV r16 x", "validate 2 0")) << c.output();
  EXPECT_TRUE(c.Do("state", "state 1")) << c.output();
  ASSERT_TRUE(c.Do(std::string("validate TESTSRV DOM\\bob\\") + kDomainPassword + " -", "validate 1 0")) << c.output();
  EXPECT_TRUE(c.Expect("session DOM\\bob ZVK:TESTSRV/DOM\\bob ")) << c.output();
  EXPECT_TRUE(c.Do("logout", "state 1")) << c.output();
}

// A domain user typed with its password, a stored profile and an anonymous login: the password
// is in no file under the root, trace files included, and the profile store seals its texts.
TEST_F(Login, NoSecretInAnyFile) {
  Start({});
  {
    Client c(TESTCLIENT_PROGRAM, "Ovatelin");
    ASSERT_TRUE(c.Do(std::string("validate TESTSRV DOM\\bob\\") + kDomainPassword + " -", "validate 1 0"))
        << c.output();
    EXPECT_TRUE(c.Do("logout", "state 1")) << c.output();
    ASSERT_TRUE(c.Do("profile Work TESTSRV alice secret", "profile ok")) << c.output();
    ASSERT_TRUE(c.Do("plogin Work", "plogin ok Work")) << c.output();
    EXPECT_TRUE(c.Expect("session alice ZVK:TESTSRV/alice ")) << c.output();
    EXPECT_TRUE(c.Do("logout", "state 1")) << c.output();
    EXPECT_TRUE(c.Do("anonlogin TESTSRV", "anonlogin ok ZVK:TESTSRV/ANONYMOUS")) << c.output();
    EXPECT_TRUE(c.Do("logout", "state 1")) << c.output();
  }
  EXPECT_EQ(FilesHolding(kDomainPassword), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding("secret"), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding(tpx::ProtectedPasswordText("alice", "secret")), std::vector<std::string>{});
  // The client's trace was written, with the user text cut at its second backslash.
  EXPECT_FALSE(FilesHolding("DOM\\bob\\***").empty());
  EXPECT_FALSE(FilesHolding("Work").empty());  // the store is under the root
}

// The provider goes away while a user is logged in: the client ends up not started.
TEST_F(Login, LostProviderForcesLogout) {
  Start({});
  Client c(TESTCLIENT_PROGRAM, "Ovatelin");
  ASSERT_TRUE(c.Do("validate TESTSRV alice secret", "validate 1 0")) << c.output();
  holder_.reset();
  provider_->Terminate();
  provider_->Wait();
  provider_.reset();
  EXPECT_TRUE(c.Expect("event 6 ")) << c.output();
  EXPECT_TRUE(c.Do("state", "state 0")) << c.output();
}

}  // namespace
