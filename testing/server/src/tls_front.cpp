#include "testing_server/tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// A listening socket on 127.0.0.1 at a port the kernel picks, open across exec (stunnel takes
// it over); -1 when none could be made.
int TlsFrontListener(std::uint16_t& port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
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
  // The listening socket is made here and handed to stunnel as a socket-activated service
  // (LISTEN_FDS), so the port is never free between choosing it and stunnel serving it, and
  // connections made before stunnel is up wait in the backlog.
  const int listener = TlsFrontListener(port_);
  if (listener < 0) {
    error = "no listening socket for the TLS front";
    return false;
  }
  const std::string base = folder + "/front-" + std::to_string(port_);
  log_file_ = base + ".log";
  const std::string config = base + ".conf", script = base + ".sh";
  std::error_code ignored;
  std::filesystem::remove(log_file_, ignored);  // an earlier front's log must not count as ready
  {
    std::ofstream out(config);
    out << "foreground = quiet\npid =\ndebug = 7\noutput = " << log_file_ << "\n\n[front]\naccept = 127.0.0.1:"
        << port_ << "\nconnect = 127.0.0.1:" << backend << "\ncert = " << server_file
        << "\nsslVersion = TLSv1.2\n";
  }
  {
    // exec keeps the process id that LISTEN_PID names; the socket becomes descriptor 3.
    std::ofstream out(script);
    std::string quoted;  // the path as one shell word
    for (const char c : config) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out << "export LISTEN_PID=$$ LISTEN_FDS=1\nexec /usr/bin/stunnel4 '" << quoted << "'";
    if (listener != 3) out << " 3<&" << listener << " " << listener << "<&-";
    out << "\n";
  }
  CZyqClient log("TLS front");
  const bool started = process_.start("/bin/bash", script, log);
  ::close(listener);  // stunnel holds it now
  if (!started) {
    error = "stunnel4 cannot be started (package stunnel4)";
    return false;
  }
  // Ready once stunnel says it accepts on the socket; a pause on the process between looks also
  // notices it ending. The deadline only guards against a hang.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  const std::string bound = "Service [front] (FD=3) bound to 127.0.0.1:" + std::to_string(port_);
  while (std::chrono::steady_clock::now() < guard) {
    const std::string text = Log();
    if (text.find(bound) != std::string::npos && text.find("Accepting new connections") != std::string::npos)
      return true;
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
