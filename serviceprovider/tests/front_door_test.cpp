// The front door between real processes: the test host runs the accept thread, this test is
// the client. Handshake forms, start-up, requests that need no server, clean-up, refusals by
// provider state, and hostile input that must leave later clients able to connect.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

#include "front_door_client.h"
#include "testing/root_fixture.h"

namespace {

using namespace front_door_test;
namespace rec = tpx::sp;

class FrontDoor : public testing_support::RootTest {};

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A whole session of one client that needs no server; fails the test on the first fault.
void PlainSession(Client& c, const std::string& applet) {
  ASSERT_TRUE(c.Startup(applet + "|1.2.3"));
  std::uint32_t result = 0;
  rec::ServerEntry entry;
  ASSERT_TRUE(c.Enumerate(0, result, entry));
  EXPECT_EQ(result, 259u);
  EXPECT_FALSE(entry.filled);
  EXPECT_EQ(entry.name, "");

  rec::ControlReply reply;
  ASSERT_TRUE(c.Control(rec::kControlProtocols, {}, reply));
  EXPECT_EQ(reply.result, 0u);
  EXPECT_EQ(reply.code, rec::kControlProtocols);
  EXPECT_EQ(Text(reply.reply), std::string("ZVK:TCPIP,TCP/IP Protocol\n", 27));
  ASSERT_TRUE(c.Control(rec::kControlAppletName, {}, reply));
  EXPECT_EQ(Text(reply.reply).rfind(applet + ".", 0), 0u) << Text(reply.reply);
  ASSERT_TRUE(c.Control(rec::kControlOwnAddress, {}, reply));
  EXPECT_EQ(reply.result, 20001u);
  ASSERT_TRUE(c.Control(rec::kControlResolveServer, {}, reply));
  EXPECT_EQ(reply.result, 87u);
  ASSERT_TRUE(c.Control(7, {}, reply));
  EXPECT_EQ(reply.result, 20010u);
  EXPECT_TRUE(reply.reply.empty());

  EXPECT_EQ(c.Ask(rec::AttachFrame("NOSUCH", "someone")), 67u);
  auto message = SmiRequest(2, "ZVK:SRV/user");
  EXPECT_EQ(c.Ask(rec::SendFrame(message.data(), message.size())), 67u);
  EXPECT_EQ(c.Ask(rec::DetachFrame()), 0u);
  EXPECT_EQ(c.Ask(rec::CleanupFrame()), 0u);
  EXPECT_TRUE(c.ProviderClosed());
}

TEST_F(FrontDoor, ClientsConnectInEveryFormAndEndWithCleanup) {
  Host host;
  const struct {
    Form form;
    const char* name;
  } forms[] = {{Form::kPlain, "plain"}, {Form::kPushed, "pushed"}, {Form::kOld, "old"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    Client c;
    rec::AcceptReply reply;
    ASSERT_TRUE(c.Connect(f.form, host.pid(), &reply));
    EXPECT_EQ(reply.error, 0u);
    // The old form gets the handle only: the next bytes are the start-up answer (checked
    // whole by Startup), not the rest of a 12-byte reply.
    if (f.form != Form::kOld) {
      EXPECT_EQ(reply.version, 2u);
    }
    PlainSession(c, f.name);
  }
  EXPECT_EQ(host.Stop(), 0u);
}

TEST_F(FrontDoor, ServersOfTheProviderAreEnumerated) {
  Host host("Alpha@ZVK:TCPIP/127.0.0.1:9 Beta@ZVK:TCPIP/127.0.0.1:10");
  Client c;
  ASSERT_TRUE(c.Connect(Form::kPlain, host.pid()));
  ASSERT_TRUE(c.Startup("lister"));
  const struct {
    std::uint32_t result;
    const char* name;
  } expected[] = {{0, "Alpha"}, {0, "Beta"}, {259, ""}, {259, ""}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    std::uint32_t result = 0;
    rec::ServerEntry entry;
    ASSERT_TRUE(c.Enumerate(i, result, entry));
    EXPECT_EQ(result, expected[i].result) << i;
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.filled, expected[i].result == 0);
  }
  rec::ControlReply reply;
  const std::string beta = "Beta";
  ASSERT_TRUE(c.Control(rec::kControlServerAddresses, {beta.begin(), beta.end()}, reply));
  EXPECT_EQ(reply.result, 0u);
  EXPECT_EQ(Text(reply.reply), std::string("ZVK:TCPIP/127.0.0.1:10\n", 24));
  const std::string none = "Gamma";
  ASSERT_TRUE(c.Control(rec::kControlServerAddresses, {none.begin(), none.end()}, reply));
  EXPECT_EQ(reply.result, 67u);
  EXPECT_EQ(c.Ask(rec::CleanupFrame()), 0u);
  EXPECT_TRUE(c.ProviderClosed());
  EXPECT_EQ(host.Stop(), 0u);
}

TEST_F(FrontDoor, StateRefusesNewClients) {
  for (std::uint32_t state : {21u, 112u}) {
    SCOPED_TRACE(state);
    Host host("--state " + std::to_string(state));
    Client c;
    rec::AcceptReply reply;
    ASSERT_TRUE(c.Connect(Form::kPlain, host.pid(), &reply));
    EXPECT_EQ(reply.error, state);
    EXPECT_TRUE(c.ProviderClosed());  // no connection was made
    EXPECT_EQ(host.Stop(), 0u);
  }
}

TEST_F(FrontDoor, HostileInputLeavesLaterClientsServed) {
  Host host("--startup-limit 2000");
  // Mail slot messages that are no requests: oversized, too short, and a long one whose
  // process does not exist.
  std::vector<std::uint8_t> big(600, 0xAB), shortone(4, 1), odd(40, 0xFF);
  ASSERT_TRUE(WriteRequest(big.data(), big.size()));
  ASSERT_TRUE(WriteRequest(shortone.data(), shortone.size()));
  ASSERT_TRUE(WriteRequest(odd.data(), odd.size()));
  // More tokens than the semaphore holds: the provider's own releases then fail.
  {
    Handle token(OpenSemaphore(SEMAPHORE_MODIFY_STATE, FALSE,
                               win32::Utf8ToUtf16(rec::AcceptSemaphoreName()).c_str()));
    ASSERT_TRUE(token);
    while (ReleaseSemaphore(token, 1, nullptr)) {
    }
  }

  // A client that never sends its start-up record is dropped after the limit, and does not
  // hold up the clients after it.
  Client silent;
  ASSERT_TRUE(silent.Connect(Form::kPlain, host.pid()));
  {
    Client c;
    ASSERT_TRUE(c.Connect(Form::kPushed, host.pid()));
    PlainSession(c, "during");
  }
  EXPECT_TRUE(silent.ProviderClosed());

  // Frames the provider cannot take end only their own connection.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> frame;
  };
  std::vector<Case> cases = {
      {"unknown class", rec::AnswerFrame(0x77, 0)},
      {"send longer than a message", [] {
         std::vector<std::uint8_t> f = rec::AnswerFrame(rec::kSend, 5000);
         f.resize(f.size() + 5000, 0x11);
         return f;
       }()},
      {"control with a huge length", [] {
         auto f = rec::ControlFrame(1000, nullptr, 0);
         tpx::wire::PutU32(f.data() + 8, 0x7FFFFFFF);
         return f;
       }()},
  };
  std::mt19937 random(1234);
  for (int i = 0; i < 4; ++i) {
    std::vector<std::uint8_t> noise(64 + i * 500);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    cases.push_back({"noise", noise});
  }
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    ASSERT_TRUE(c.Connect(Form::kPlain, host.pid()));
    ASSERT_TRUE(c.Startup("hostile"));
    c.Send(k.frame);
    c.CloseRequests();
    // Whatever was answered, the provider ends the connection.
    std::vector<std::uint8_t> rest(8192);
    while (c.Read(rest.data(), 1)) {
    }
  }

  Client after;
  ASSERT_TRUE(after.Connect(Form::kPlain, host.pid()));
  PlainSession(after, "after");
  EXPECT_EQ(host.Stop(), 0u);
}

// --- Clients that misbehave, as processes of their own ---

Handle StartPeer(const std::string& args) { return StartProgram(VELDRA_SP_TEST_PEER, args); }

DWORD PeerExitCode(const Handle& peer) {
  if (!peer || WaitForSingleObject(peer, 60000) != WAIT_OBJECT_0) return 0xDEAD;
  DWORD code = 0xDEAD;
  GetExitCodeProcess(peer, &code);
  return code;
}

DWORD RunPeer(const std::string& args) { return PeerExitCode(StartPeer(args)); }

TEST_F(FrontDoor, TokenOfAClientThatDiedBeforeItsRequestIsHandedOn) {
  Host host;
  ASSERT_EQ(RunPeer("take-token"), 0u);
  Client c;
  ASSERT_TRUE(c.Connect(Form::kPlain, host.pid()));
  PlainSession(c, "after");
  EXPECT_EQ(host.Stop(), 0u);
}

TEST_F(FrontDoor, AStalledHandshakeHoldsUpNoOtherClient) {
  Host host;
  Handle ready(CreateEvent(nullptr, TRUE, FALSE, u"sp.testpeer.ready"));
  Handle report(CreateEvent(nullptr, TRUE, FALSE, u"sp.testpeer.report"));
  // Its handle service takes the provider's connections and never answers.
  Handle peer = StartPeer("stall 3 sp.testpeer.ready sp.testpeer.report");
  HANDLE either[] = {ready, peer};
  ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, 60000), WAIT_OBJECT_0)
      << "the peer ended with " << PeerExitCode(peer);
  Client c;
  ASSERT_TRUE(c.Connect(Form::kPlain, host.pid()));
  PlainSession(c, "beside");
  // Served while the provider still waits on all three stalled exchanges.
  SetEvent(report);
  EXPECT_EQ(PeerExitCode(peer), 3u);
  EXPECT_EQ(host.Stop(), 0u);
}

TEST_F(FrontDoor, ARequestNamingAnotherProcessIsRefused) {
  Host host;
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 4096));
  Handle reader(read_end), writer(write_end);
  // Another process of the same account names this process's pipe end.
  ASSERT_EQ(RunPeer("name " + std::to_string(GetCurrentProcessId()) + " " +
                    std::to_string(V(write_end))),
            0u);
  // A client after it is served, so the record has been dealt with.
  Client c;
  ASSERT_TRUE(c.Connect(Form::kPlain, host.pid()));
  PlainSession(c, "after");
  // The pipe end is still ours, and the provider wrote nothing into it.
  ASSERT_TRUE(WriteAll(writer, "x", 1));
  char got[16];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(reader, got, sizeof got, &n, nullptr));
  EXPECT_EQ(std::string(got, n), "x");
  EXPECT_EQ(host.Stop(), 0u);
}

TEST_F(FrontDoor, RepeatedJunkIsReportedOnce) {
  const std::string log = (root() / "host.log").string();
  Host host("--log \"" + log + "\"");
  std::vector<std::uint8_t> big(600, 0xAB), shortone(4, 1);
  ASSERT_TRUE(WriteRequest(shortone.data(), shortone.size()));  // the provider is up
  {
    Handle token(OpenSemaphore(SEMAPHORE_MODIFY_STATE, FALSE,
                               win32::Utf8ToUtf16(rec::AcceptSemaphoreName()).c_str()));
    ASSERT_TRUE(token);
    while (ReleaseSemaphore(token, 1, nullptr)) {
    }
  }
  // Junk written without taking a token: each message makes the provider release one more.
  Handle slot(CreateFileA(rec::kMailslotName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(static_cast<HANDLE>(slot), INVALID_HANDLE_VALUE);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(WriteAll(slot, big.data(), big.size()));
    ASSERT_TRUE(WriteAll(slot, shortone.data(), shortone.size()));
  }
  Client c;
  ASSERT_TRUE(c.Connect(Form::kPlain, host.pid()));
  PlainSession(c, "after");
  EXPECT_EQ(host.Stop(), 0u);
  std::ifstream in(log);
  std::map<std::string, int> seen;
  for (std::string line; std::getline(in, line);)
    for (const char* text : {"Could not release semaphore", "Oversized", "Only read"})
      if (line.find(text) != std::string::npos) ++seen[text];
  EXPECT_EQ(seen["Could not release semaphore"], 1);
  EXPECT_EQ(seen["Oversized"], 1);
  EXPECT_EQ(seen["Only read"], 1);
}

}  // namespace
