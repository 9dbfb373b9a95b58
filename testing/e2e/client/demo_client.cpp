// veldra-democlient: a small client program. Through the client library it connects to the
// service provider (starting it when needed), attaches to a server, logs in and calls one
// transaction, printing what comes back.
//   veldra-democlient SERVER USER PASSWORD QUERY
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tpxclient/smi.h"
#include "tpxclient/smi_keys.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/wire.h"

namespace {

constexpr std::uint32_t kLoginSize = 132;
constexpr std::uint32_t kTransactionSize = 1548;
constexpr std::size_t kTransactionStatus = 4, kTransactionSender = 8, kTransactionRecipient = 72;
constexpr std::size_t kTransactionQuery = 1036, kTransactionQuerySize = 512;
constexpr std::uint32_t kCallMs = 10000;

void PutText(std::uint8_t* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::string GetText(const std::uint8_t* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n]) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

int Fail(const char* what) {
  std::fprintf(stderr, "democlient: %s failed (error %u)\n", what, tpx::last_error());
  tpx::cleanup();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: veldra-democlient SERVER USER PASSWORD QUERY\n");
    return 2;
  }
  const std::string server = argv[1], user = argv[2], password = argv[3], query = argv[4];
  const std::string self = "ZVK:" + server + "/" + user;
  const std::string system = "ZVK:" + server + "/SYSTEM";

  if (!tpx::startup("DemoClient", nullptr)) return Fail("start-up");
  std::printf("democlient: connected to the service provider\n");
  if (!tpx::attach(server.c_str())) return Fail("attach");
  std::printf("democlient: attached to %s\n", server.c_str());

  std::string upper = password;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SmiMessagePtr login(SMI_GenHeader(self.c_str(), system.c_str(), 0, SMI_LOGIN, SMI_REQUEST, 0,
                                         SMI_OBJTAG_LOGIN, kLoginSize));
  std::uint8_t* record = SMI_GetObjectData(login.get(), SMI_MAX_SIZE, SMI_OBJTAG_LOGIN);
  if (!record) return Fail("building the login");
  PutText(record, 64, user);
  tpx::wire::PutU32(record + 64, SMI_NameHashOem(upper.c_str()));
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE);
  if (!tpx::call(login.get(), answer.data(), kCallMs)) return Fail("login");
  SmiHeader head;
  SmiHeader::Read(answer.data(), answer.size(), head);
  const std::uint8_t* confirmed = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_LOGIN);
  if (head.status != 0 || !confirmed || GetText(confirmed, 64).empty()) {
    std::fprintf(stderr, "democlient: the server refused the login of %s\n", user.c_str());
    tpx::cleanup();
    return 1;
  }
  std::printf("democlient: logged in as %s\n", GetText(confirmed, 64).c_str());

  SmiMessagePtr call(SMI_GenHeader(self.c_str(), system.c_str(), 0, SMI_TRANSACTION, SMI_REQUEST,
                                        0, SMI_OBJTAG_TRANSACTION, kTransactionSize));
  record = SMI_GetObjectData(call.get(), SMI_MAX_SIZE, SMI_OBJTAG_TRANSACTION);
  if (!record) return Fail("building the transaction");
  PutText(record + kTransactionSender, 64, self);
  PutText(record + kTransactionRecipient, 64, system);
  PutText(record + kTransactionQuery, kTransactionQuerySize, query);
  std::fill(answer.begin(), answer.end(), 0);
  if (!tpx::call(call.get(), answer.data(), kCallMs)) return Fail("transaction");
  const std::uint8_t* reply = SMI_GetObjectData(answer.data(), answer.size(), SMI_OBJTAG_TRANSACTION);
  if (!reply) return Fail("reading the transaction's answer");
  std::printf("democlient: transaction \"%s\" answered with status %u: \"%s\"\n", query.c_str(),
              tpx::wire::GetU32(reply + kTransactionStatus),
              GetText(reply + kTransactionQuery, kTransactionQuerySize).c_str());
  tpx::detach(false);
  tpx::cleanup();
  return 0;
}
