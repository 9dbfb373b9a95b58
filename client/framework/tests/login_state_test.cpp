// The login record and the service-provider helpers through the real client library and provider
// program against the test server: login and logout with a stored profile (the record read back
// by an independent struct decoder), the password kept out of every file and trace line, the
// document sends, routes and reports as the server receives them, the refusals that send
// nothing, and the number helpers through the application object.
#ifdef TPX_PROGRAM

#include "client_framework/login_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client_framework/services.h"
#include "client_doubles/recording_services.h"
#include "e2e/provider_session.h"
#include "foundation/zyq_client.h"
#include "tpxclient/report_status.h"
#include "tpxclient/tpx_login.h"
#include "tpxclient/tpx_transactions.h"
#include "tpxclient/wire.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "Qv7-kestrel-93";

std::string RunPython(const fs::path& script, const fs::path& file) {
  const std::string command = "/usr/bin/python3 " + script.string() + " " + file.string() + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Decode(const fs::path& root, const client::LoginRecord& record) {
  const fs::path dump = root / "login_record.bin";
  std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
  const std::string decoded = RunPython(fs::path(CLIENT_FRAMEWORK_TEST_DATA) / "login_record.py", dump);
  fs::remove(dump);
  return decoded;
}

// The files under the root that hold the text.
std::vector<std::string> FilesHolding(const fs::path& root, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) found.push_back(e.path().string());
  }
  return found;
}

// Every send record (2024 bytes) in the messages the server received from `from` on.
std::vector<t_send> ReceivedRecords(const testing_server::MessagingServer& server, std::uint32_t request_type,
                                    std::uint64_t from) {
  std::vector<t_send> records;
  for (const auto& r : server.ReceivedMessages()) {
    if (r.sequence < from || r.message.request_type() != request_type) continue;
    for (const auto& o : r.message.objects)
      if (o.data.size() == t_send::kSize) {
        t_send t;
        std::copy(o.data.begin(), o.data.end(), t.bytes.begin());
        records.push_back(t);
      }
  }
  return records;
}

class LoginState : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    server_->AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
    trace_ = root() / "client.trace";
    old_trace_ = CZyqClient::SetLogFileName(trace_.string());
    old_mask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));
    StartLibrary("Zovaclient");
    tpx::LoginProfile profile("Work", "alice", "TESTSRV", 0, "");
    profile.SetPassword("secret");
    tpx::LoginRecord stored{};
    std::snprintf(stored.profile, sizeof stored.profile, "Work");
    ASSERT_TRUE(tpx::put_profile(&stored, "TESTSRV", "alice", profile.key(), profile.text().c_str(), true));
  }
  void TearDown() override {
    client::ClientLogout();
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLevelMask(old_mask_);
    CZyqClient::SetLogFileName(old_trace_);
    ProviderSessionTest::TearDown();
  }

  // Logged on with the stored profile; a document file of `size` bytes.
  void LogInAndWrite(const fs::path& file, std::size_t size) {
    ASSERT_EQ(1, client::ClientLogin("Work"));
    std::ofstream(file, std::ios::binary) << std::string(size, 'd');
  }

  fs::path trace_;
  std::string old_trace_;
  unsigned old_mask_ = 0;
};

TEST_F(LoginState, LoginFillsTheRecordAndLogoutZeroesIt) {
  EXPECT_TRUE(client::IsLoginState(0));
  ASSERT_EQ(1, client::ClientLogin("Work")) << tpx::last_error();
  EXPECT_TRUE(client::IsLoginState(1));
  EXPECT_EQ("alice", client::GetLoginUser());
  EXPECT_EQ("TESTSRV", client::GetLoginServer());
  EXPECT_TRUE(client::GetPasswordRemembered());
  EXPECT_TRUE(client::CanChangePassword());
  EXPECT_FALSE(tpx::user_address().empty());

  // A second login changes nothing.
  const client::LoginRecord before = client::GetLoginRecord();
  EXPECT_EQ(0, client::ClientLogin("Other"));
  EXPECT_EQ(0, std::memcmp(&before, &client::GetLoginRecord(), sizeof before));
  EXPECT_TRUE(client::IsLoginState(1));

  // The password after a change; one longer than the field is refused, the old one kept.
  ASSERT_TRUE(client::SetLoginPassword(1, kPassword));
  EXPECT_FALSE(client::SetLoginPassword(0, std::string(68, 'p').c_str()));
  EXPECT_EQ(
      R"({"can_change": 1, "password": ")" + std::string(kPassword) +
          R"(", "profile": "Work", "remembered": 1, "server": "TESTSRV", "user": "alice", "zero": false})",
      Decode(root(), client::GetLoginRecord()));

  client::ClientLogout();
  EXPECT_TRUE(client::IsLoginState(0));
  EXPECT_EQ(tpx::kStarted, tpx::state());
  EXPECT_EQ(
      R"({"can_change": 0, "password": "", "profile": "", "remembered": 0, "server": "", "user": "", "zero": true})",
      Decode(root(), client::GetLoginRecord()));
  client::ClientLogout();  // not logged on: nothing happens
  EXPECT_TRUE(client::IsLoginState(0));

  // The password reached no file, the trace included, which holds the login's lines.
  CZyqClient::OpenLogFile(false, false);
  EXPECT_EQ(std::vector<std::string>{}, FilesHolding(root(), kPassword));
  EXPECT_FALSE(FilesHolding(root(), "ClientLogin: logged on with profile \"Work\"").empty());

  // A profile that does not exist leaves the state at 0.
  EXPECT_EQ(0, client::ClientLogin("Missing"));
  EXPECT_TRUE(client::IsLoginState(0));
}

TEST_F(LoginState, DocumentsArriveAsSent) {
  const fs::path file = root() / "letter.txt";
  LogInAndWrite(file, 1234);
  const std::string me = tpx::user_address();

  client::SendOptions options;
  options.flags = 0x1000100;
  t_send out;
  ASSERT_EQ(1, client::SendDocument(me, "ZVK:TESTSRV/BOB", file.string(), 0, "Hello", 0, nullptr, 77, &out, options));
  auto job = server_->WaitForJob(std::chrono::seconds(60));
  ASSERT_TRUE(job);
  EXPECT_EQ(me, job->record.originator());
  EXPECT_EQ("ZVK:TESTSRV/BOB", job->record.recipient());
  EXPECT_EQ("Hello", job->record.subject());
  EXPECT_EQ(5000, job->record.u16(tsend_offset::kPriority));
  EXPECT_EQ(1234u, job->record.length());
  EXPECT_EQ(0x1000100u, job->record.u32(tsend_offset::kField880));
  EXPECT_EQ(77u, job->record.u32(tsend_offset::kCallerBlock));
  EXPECT_NE(0u, job->record.format());
  EXPECT_EQ(std::string(1234, 'd'), job->document);
  EXPECT_EQ(0u, out.mid());
  EXPECT_EQ("ZVK:TESTSRV/BOB", out.recipient());

  options.flags = 0x200;
  ASSERT_TRUE(client::SendDocumentEx(me, {"ZVK:TESTSRV/BOB", "", "ZVK:TESTSRV/CAROL"}, file.string(), 0, "To all",
                                     4200, nullptr, 78, nullptr, options));
  auto multi = server_->WaitForJob(std::chrono::seconds(60), job->mid);
  ASSERT_TRUE(multi);
  EXPECT_EQ((std::vector<std::string>{"ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL"}), multi->recipients);
  EXPECT_EQ(me, multi->record.originator());
  EXPECT_EQ(4200, multi->record.u16(tsend_offset::kPriority));
  EXPECT_EQ(1234u, multi->record.length());
  EXPECT_EQ(0x200u, multi->record.u32(tsend_offset::kField880));

  // The first job routed on: its id, format and size, the source's priority, flags with 0x10.
  std::uint64_t mark = server_->NextSequence();
  ASSERT_EQ(1, client::RouteDocument(me, "ZVK:TESTSRV/DAVE", "Fwd: Hello", nullptr, job->record, 79, nullptr,
                                     0x100, 0));
  ASSERT_TRUE(server_->WaitFor([](const testing_server::Received& r) { return r.message.request_type() == SMI_ROUT; },
                               std::chrono::seconds(60), mark));
  std::vector<t_send> routed = ReceivedRecords(*server_, SMI_ROUT, mark);
  ASSERT_EQ(1u, routed.size());
  EXPECT_EQ(job->mid, routed[0].mid());
  EXPECT_EQ("ZVK:TESTSRV/DAVE", routed[0].recipient());
  EXPECT_EQ(me, routed[0].originator());
  EXPECT_EQ(5000, routed[0].u16(tsend_offset::kPriority));
  EXPECT_EQ(0x110u, routed[0].u32(tsend_offset::kField880));
  EXPECT_EQ(1234u, routed[0].length());
  EXPECT_EQ(job->record.format(), routed[0].format());
  EXPECT_EQ(79u, routed[0].u32(tsend_offset::kCallerBlock));
  // Routed again as it is, with a new routing word.
  mark = server_->NextSequence();
  ASSERT_EQ(1, client::RerouteDocument(routed[0], 80, nullptr));
  ASSERT_TRUE(server_->WaitFor([](const testing_server::Received& r) { return r.message.request_type() == SMI_ROUT; },
                               std::chrono::seconds(60), mark));
  const std::vector<t_send> rerouted = ReceivedRecords(*server_, SMI_ROUT, mark);
  ASSERT_EQ(1u, rerouted.size());
  EXPECT_EQ(job->mid, rerouted[0].mid());
  EXPECT_EQ("ZVK:TESTSRV/DAVE", rerouted[0].recipient());
  EXPECT_EQ(0x110u, rerouted[0].u32(tsend_offset::kField880));
  EXPECT_EQ(80u, rerouted[0].u32(tsend_offset::kCallerBlock));

  // A report on it: id, success code, a status text of the library's.
  mark = server_->NextSequence();
  EXPECT_FALSE(client::SendReport(0, 2, 1, 0, 0, 0));
  EXPECT_FALSE(client::SendReportEx(job->mid, 0, 1, 0, 0, 0));
  ASSERT_TRUE(client::SendReport(job->mid, 2, 1, 0, 0x100, 0));
  ASSERT_TRUE(server_->WaitFor(
      [](const testing_server::Received& r) {
        for (const auto& o : r.message.objects)
          if (o.data.size() == t_send::kSize && o.data[tsend_offset::kDocType] == TS_DOCTYPE_REPORT)
            return true;
        return false;
      },
      std::chrono::seconds(60), mark));
}

// The small service helpers as the server receives them: a simple transaction, a database
// synchronisation (the provider's read of the journal), a journal delete of two mids, and a
// simple report.
TEST_F(LoginState, ServiceHelpersReachTheServer) {
  const fs::path file = root() / "letter.txt";
  LogInAndWrite(file, 10);
  server_->SetTransactionHandler("PING", [](const testing_server::TransactionRequest&) {
    return testing_server::TransactionReply{0, "PONG", std::nullopt};
  });
  std::uint64_t mark = server_->NextSequence();
  ASSERT_TRUE(client::SendSimpleTransaction("ZVK:TESTSRV/CTI", "PING 1"));
  const auto request = server_->WaitFor(testing_server::IsRequest(SMI_TRANSACTION), std::chrono::seconds(60), mark);
  ASSERT_TRUE(request);
  const testing_server::Object* record = request->message.Find(SMI_OBJTAG_TRANSACTION);
  ASSERT_TRUE(record);
  const auto* p = reinterpret_cast<const std::uint8_t*>(record->data.data());
  EXPECT_EQ(tpx::wire::GetFieldText(p + transaction_record::kRecipient, 64), "ZVK:TESTSRV/CTI");
  EXPECT_EQ(tpx::wire::GetFieldText(p + transaction_record::kQuery, 512), "PING 1");

  mark = server_->NextSequence();
  ASSERT_TRUE(client::SendDbSync(2, "JOURNAL"));
  // The provider synchronises its copy: it reads the journal from the server.
  ASSERT_TRUE(server_->WaitFor(testing_server::IsRequest(SMI_DBA_READ), std::chrono::seconds(60), mark));

  const std::uint32_t mids[] = {4711, 4712};
  EXPECT_EQ(3, client::DeleteJournalEntries(3, 2, mids));  // the selector: handed on
  const auto deletes = server_->WaitForJournalDeletes(1, std::chrono::seconds(60));
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].mids, (std::vector<std::uint32_t>{4711, 4712}));
  EXPECT_EQ(0, client::DeleteJournalEntries(3, 0, mids));

  client::SendOptions options;
  ASSERT_EQ(1, client::SendDocument(tpx::user_address(), "ZVK:TESTSRV/BOB", file.string(), 0, "", 0, nullptr, 0,
                                    nullptr, options));
  const auto job = server_->WaitForJob(std::chrono::seconds(60));
  ASSERT_TRUE(job);
  mark = server_->NextSequence();
  ASSERT_TRUE(client::SendReportSimple(job->mid, 2, 1, 0, 0, 0));
  ASSERT_TRUE(server_->WaitFor(testing_server::IsReportFor(job->mid), std::chrono::seconds(60), mark));
  EXPECT_FALSE(client::SendReportSimple(0, 2, 1, 0, 0, 0));
}

TEST_F(LoginState, RefusedSendsSendNothing) {
  const fs::path file = root() / "letter.txt";
  LogInAndWrite(file, 10);
  const std::string me = tpx::user_address();
  // An existing file whose name is one character too long for the message's file object.
  std::string long_name = (root() / "").string();
  long_name += std::string(127 - 4 - long_name.size(), 'n') + ".txt";
  std::ofstream(long_name) << "x";
  ASSERT_TRUE(fs::exists(long_name));
  const std::string missing = (root() / "missing.txt").string();

  struct Case {
    const char* what;
    std::string originator;
    std::vector<std::string> recipients;
    std::string file;
  } cases[] = {
      {"no originator", "", {"ZVK:TESTSRV/BOB"}, file.string()},
      {"no recipient", me, {}, file.string()},
      {"empty recipient", me, {""}, file.string()},
      {"no file", me, {"ZVK:TESTSRV/BOB"}, ""},
      {"missing file", me, {"ZVK:TESTSRV/BOB"}, missing},
      {"127-character name", me, {"ZVK:TESTSRV/BOB"}, long_name},
  };
  const std::uint64_t mark = server_->NextSequence();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string one = c.recipients.empty() ? std::string() : c.recipients.front();
    EXPECT_EQ(0, client::SendDocument(c.originator, one, c.file, 0, "", 0, nullptr, 0, nullptr));
    EXPECT_FALSE(client::SendDocumentEx(c.originator, c.recipients, c.file, 0, "", 0, nullptr, 0, nullptr));
  }
  EXPECT_EQ(0, client::RouteDocument("", "ZVK:TESTSRV/BOB", "", nullptr, t_send{}, 0, nullptr, 0, 0));
  // The same file under the longest name that fits is sent; nothing went out before it.
  const std::string shorter = long_name.substr(0, 122) + ".txt";
  fs::rename(long_name, shorter);
  ASSERT_EQ(1, client::SendDocument(me, "ZVK:TESTSRV/BOB", shorter, 0, "", 0, nullptr, 0, nullptr))
      << tpx::last_error();
  auto job = server_->WaitForJob(std::chrono::seconds(60));
  ASSERT_TRUE(job);
  EXPECT_EQ("x", job->document);
  std::size_t sends = 0;
  for (const auto& r : server_->ReceivedMessages())
    if (r.sequence >= mark && (r.message.request_type() == SMI_SEND || r.message.request_type() == SMI_NSEND ||
                               r.message.request_type() == SMI_ROUT))
      ++sends;
  EXPECT_EQ(1u, sends);
}

TEST_F(LoginState, NumbersAreConvertedForTheLoggedOnUser) {
  ASSERT_EQ(1, client::ClientLogin("Work"));
  // Without an application object numbers stay as typed.
  EXPECT_EQ("0301234", client::LocalizeNumberForUser("0301234"));
  doubles::RecordingApp app;
  app.unconvertibleNumbers = {"abc"};
  client::ScopedServices services(nullptr, &app, nullptr);
  EXPECT_EQ("display:+49301234", client::LocalizeNumberForUser("+49301234"));
  EXPECT_EQ("norm:0301234", client::NormalizeNumberForUser("0301234"));
  std::string normalized;
  EXPECT_TRUE(client::ConvertNumberForUser("0301234", nullptr, normalized));
  EXPECT_EQ("norm:0301234", normalized);
  EXPECT_FALSE(client::ConvertNumberForUser("abc", reinterpret_cast<HWND>(1), normalized, "PHONE"));
  EXPECT_EQ((std::vector<std::string>{"LocalizeNumberForUser(+49301234,alice)", "NormalizeNumberForUser(0301234,alice)",
                                      "NormalizeNumberOrReport(0301234,alice,0,)",
                                      "NormalizeNumberOrReport(abc,alice,1,PHONE)"}),
            app.log.Take());
}

}  // namespace

#endif  // TPX_PROGRAM
