// The presence client on the shell's bottom handler, through the real client library and
// provider program against the test server's presence peer: its login and monitoring exchange,
// a colleague's status text answered through the library, and the server's idea of both.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "presence_library_fixture.h"

namespace {

class PresenceThroughTheLibrary : public presence_test::PresenceLibraryTest {};

TEST_F(PresenceThroughTheLibrary, LoginMonitoringAndAStatusText) {
  client_->DropUsers();
  auto self = client_->GetUserPresence("ALICE", "", true);
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(self->IsMonitoring());
  AsyncTransactionRef login;
  self->BeginSetLoginState(login.Out(), kLoginOn, 1033, nullptr, nullptr);
  ASSERT_TRUE(Deliver());
  EXPECT_NO_THROW(self->End(login.Get(), 30000));
  client_->SetSelfPresence(self.Get());
  ASSERT_TRUE(presence_.FindUser("ALICE"));
  EXPECT_EQ("LOGIN", presence_.FindUser("ALICE")->login_state);
  // The server reaches this program at the address the handler gave as its own.
  EXPECT_EQ(own_address_, presence_.FindUser("ALICE")->login_address);

  auto bob = client_->GetUserPresence("BOB", "", true);
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(bob->IsMonitoring());
  EXPECT_EQ((std::vector<std::string>{own_address_}), presence_.Watchers("BOB"));
  const std::uint64_t mark = server_->NextSequence();
  ASSERT_TRUE(presence_.Run("status BOB STATUS LOGINSTATE=IDLE COMMENT=\"at lunch\" PHONENR=\"\""));
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(kLoginIdle, bob->GetProperties().GetLoginState());
  EXPECT_EQ("at lunch", bob->GetProperties().GetComment());
  // The status text was answered through the library.
  EXPECT_TRUE(server_->WaitFor(testing_server::IsAnswer(SMI_TRANSACTION), std::chrono::seconds(60), mark));
}

}  // namespace

#endif  // TPX_PROGRAM
