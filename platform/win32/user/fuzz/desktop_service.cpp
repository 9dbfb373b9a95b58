// Feeds arbitrary frames from four joined processes to the desktop service's state machine, with
// processes leaving and coming back in between. Input: records of one byte (process 0..3 in the
// low bits; 0x80: the process leaves), a 16-bit length and that many bytes of frame body (the
// operation, the sequence number, the fields). The service must never write to a process that
// is not joined, and must survive every record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop_service.h"

namespace {

bool g_joined[4];

bool FuzzSend(int fd, std::uint8_t, std::uint32_t, std::string_view) {
  if (fd < 3 || fd > 6 || !g_joined[fd - 3]) std::abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dw = win32::desktop;
  dw::ServiceReset();
  dw::ServiceSetSender(FuzzSend);
  for (bool& j : g_joined) j = false;
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t head = data[pos++];
    const int who = head & 3;
    const int fd = 3 + who;
    if (head & 0x80) {
      dw::ServiceLeave(fd);
      g_joined[who] = false;
      continue;
    }
    if (size - pos < 2) break;
    std::size_t len = data[pos] | (std::size_t(data[pos + 1]) << 8);
    pos += 2;
    if (len > size - pos) len = size - pos;
    const std::string body(reinterpret_cast<const char*>(data + pos), len);
    pos += len;
    if (!g_joined[who]) {
      dw::ServiceJoin(fd, 100 + who);
      g_joined[who] = true;
    }
    dw::Reader r(body);
    dw::Frame f;
    f.op = r.U8();
    f.seq = r.U32();
    f.fields = body.size() > 5 ? body.substr(5) : std::string();
    dw::ServiceHandle(fd, f);
  }
  for (int i = 0; i < 4; ++i) {
    dw::ServiceLeave(3 + i);
    g_joined[i] = false;
  }
  return 0;
}
