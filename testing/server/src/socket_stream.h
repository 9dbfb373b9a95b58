// Standard stream buffers over a connected socket: the server's sessions read and write the SMI
// object stream through them. The input side hands out what recv delivers and ends at the
// peer's close or an error; the output side gathers up to 64 KB and sends it on sync.
#pragma once

#include <streambuf>
#include <vector>

namespace testing_server {

class SocketInBuf : public std::streambuf {
 public:
  explicit SocketInBuf(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override;

 private:
  int fd_;
  char area_[4096];
};

class SocketOutBuf : public std::streambuf {
 public:
  explicit SocketOutBuf(int fd);
  ~SocketOutBuf() override;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool SendPending();

  int fd_;
  std::vector<char> area_;
};

}  // namespace testing_server
