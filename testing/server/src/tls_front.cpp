#include "testing_server/tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_server {

namespace {

std::string TlsFrontReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint16_t TlsFrontFreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  std::uint16_t port = 0;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

bool TlsFrontAccepts(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (s >= 0) ::close(s);
  return ok;
}

}  // namespace

bool MakeTestCertificates(const std::string& folder, const std::string& name, TestCertificates& out,
                          std::string& error) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const std::string base = folder + "/" + name;
  {
    std::ofstream ext(base + "-ext.cnf");
    ext << "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n";
  }
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string log = base + "-openssl.txt";
  const std::string command =
      "cd '" + folder + "' && { openssl req -x509" + key + " -keyout " + name + "-ca.key -out " + name +
      "-ca.pem -days 2 -subj '/CN=" + name + " Test CA' && openssl req" + key + " -keyout " + name +
      "-server.key -out " + name + "-server.csr -subj /CN=localhost && openssl x509 -req -in " + name +
      "-server.csr -CA " + name + "-ca.pem -CAkey " + name + "-ca.key -CAcreateserial -days 2 -extfile " +
      name + "-ext.cnf -out " + name + "-server.crt && cat " + name + "-server.crt " + name +
      "-server.key > " + name + "-server.pem; } >'" + log + "' 2>&1";
  if (std::system(command.c_str()) != 0) {
    error = "openssl could not make the test certificates (package openssl):\n" + TlsFrontReadFile(log);
    return false;
  }
  out.ca_file = base + "-ca.pem";
  out.server_file = base + "-server.pem";
  return true;
}

TlsFront::~TlsFront() { process_.kill(); }

bool TlsFront::Start(const std::string& folder, const std::string& server_file, std::uint16_t backend,
                     std::string& error) {
  port_ = TlsFrontFreePort();
  log_file_ = folder + "/front-" + std::to_string(port_) + ".log";
  const std::string config = folder + "/front-" + std::to_string(port_) + ".conf";
  {
    std::ofstream out(config);
    out << "foreground = quiet\npid =\ndebug = 7\noutput = " << log_file_ << "\n\n[front]\naccept = 127.0.0.1:"
        << port_ << "\nconnect = 127.0.0.1:" << backend << "\ncert = " << server_file
        << "\nsslVersion = TLSv1.2\n";
  }
  CZyqClient log("TLS front");
  if (!process_.start("/usr/bin/stunnel4", config, log)) {
    error = "stunnel4 cannot be started (package stunnel4)";
    return false;
  }
  // Ready once it accepts; a pause on the process between tries also notices it ending.
  for (int tries = 0; tries < 400; ++tries) {
    if (TlsFrontAccepts(port_)) return true;
    DWORD code = 0;
    if (process_.ended_within(25, code)) {
      error = "stunnel4 ended with " + std::to_string(code) + ":\n" + Log();
      return false;
    }
  }
  error = "stunnel4 does not accept connections:\n" + Log();
  return false;
}

std::string TlsFront::Log() const { return TlsFrontReadFile(log_file_); }

}  // namespace testing_server
