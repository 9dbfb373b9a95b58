// veldra-democlient: a small client program. Through the client library it connects to the
// service provider (starting it when needed), attaches to a server, logs in and calls one
// transaction, printing what comes back.
//   veldra-democlient SERVER USER PASSWORD QUERY
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client_requests.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"

namespace {

using e2e_client::ConfirmedUser;
using e2e_client::LoginRequest;
using e2e_client::TransactionReply;
using e2e_client::TransactionRequest;

// Applies to each call separately, so login and transaction together may wait up to 20 seconds.
constexpr std::uint32_t kCallMs = 10000;

// Reads the error code before cleanup can change it; the result 1 is passed on as main's exit
// code.
int Fail(const char* what) {
  std::fprintf(stderr, "democlient: %s failed (error %u)\n", what, tpx::last_error());
  tpx::cleanup();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name counts too, so a query with spaces must be quoted to arrive as one argument.
  if (argc != 5) {
    std::fprintf(stderr, "usage: veldra-democlient SERVER USER PASSWORD QUERY\n");
    return 2;
  }
  const std::string server = argv[1], user = argv[2], password = argv[3], query = argv[4];
  // With SERVER "S1" and USER "ANNA" the sender is "ZVK:S1/ANNA" and the recipient
  // "ZVK:S1/SYSTEM".
  const std::string self = "ZVK:" + server + "/" + user;
  const std::string system = "ZVK:" + server + "/SYSTEM";

  if (!tpx::startup("DemoClient", nullptr)) return Fail("start-up");
  std::printf("democlient: connected to the service provider\n");
  if (!tpx::attach(server.c_str())) return Fail("attach");
  std::printf("democlient: attached to %s\n", server.c_str());

  SmiMessagePtr login = LoginRequest(self, system, user, password);
  if (!login) return Fail("building the login");
  // tpx::call gets no buffer size, so the buffer has the maximum message size.
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(login.get(), answer.data(), kCallMs)) return Fail("login");
  const std::string confirmed = ConfirmedUser(answer);
  // A refusal arrives as an answer to a successful call, so it is reported without the library's
  // error code.
  if (confirmed.empty()) {
    std::fprintf(stderr, "democlient: the server refused the login of %s\n", user.c_str());
    tpx::cleanup();
    return 1;
  }
  std::printf("democlient: logged in as %s\n", confirmed.c_str());

  SmiMessagePtr call = TransactionRequest(self, system, query);
  if (!call) return Fail("building the transaction");
  // TransactionReply searches the whole buffer, so bytes left from the login answer must not
  // remain behind a shorter one.
  std::fill(answer.begin(), answer.end(), 0);
  if (!tpx::call(call.get(), answer.data(), kCallMs)) return Fail("transaction");
  std::uint32_t status = 0;
  std::string text;
  if (!TransactionReply(answer, status, text)) return Fail("reading the transaction's answer");
  // The status is only printed: the exit code is 0 for any answer that could be read.
  std::printf("democlient: transaction \"%s\" answered with status %u: \"%s\"\n", query.c_str(),
              status, text.c_str());
  tpx::detach(false);
  tpx::cleanup();
  return 0;
}
