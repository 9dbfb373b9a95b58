// TLS for tests on loopback: certificates made with openssl (a CA and a server certificate it
// signed for "localhost" and 127.0.0.1) and a TLS 1.2 server (stunnel) in front of a plain TCP
// port, as a messaging server's tunnel port is.
#pragma once

#include <cstdint>
#include <string>

#include "serviceprovider/tls_tunnel.h"

namespace testing_server {

struct TestCertificates {
  std::string ca_file;      // the CA's certificate (PEM)
  std::string server_file;  // the server's certificate and key (PEM)
};

// Makes a CA named `name` and a server certificate it signed, in `folder` (created when
// missing). False with openssl's output in `error` when that fails (package openssl).
bool MakeTestCertificates(const std::string& folder, const std::string& name, TestCertificates& out,
                          std::string& error);

class TlsFront {
 public:
  TlsFront() = default;
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // Runs stunnel on 127.0.0.1 (a free port) presenting `server_file` and passing the plain bytes
  // on to 127.0.0.1:`backend`; waits until it accepts connections. False with the reason in
  // `error` (package stunnel4).
  bool Start(const std::string& folder, const std::string& server_file, std::uint16_t backend,
             std::string& error);
  std::uint16_t port() const { return port_; }
  // What stunnel logged so far.
  std::string Log() const;

 private:
  sp::TunnelProcess process_;
  std::string log_file_;
  std::uint16_t port_ = 0;
};

}  // namespace testing_server
