// bench_file_sink: the server end of the SMI object stream cut down to what a service provider
// needs to hand over file objects, for measuring the provider without a server setting the pace.
// It answers the capabilities request (transactions only) and every transaction, whose answer
// says "size=<bytes>" of the file objects it carried; file content is read past with large reads
// and dropped. Any other request gets an error answer.
//
// Listens on 127.0.0.1 at a free port, prints the port as one line on standard output and then
// serves one connection after another until it is ended by a signal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "serviceprovider/smi_object.h"
#include "testing_server/messaging_server.h"
#include "testing_server/smi_stream.h"
#include "tpxclient/smi_keys.h"

namespace {

// Answers one request; false when the answer could not be written.
bool SinkAnswer(std::ostream& out, const testing_server::Message& request) {
  using testing_server::Message;
  Message answer;
  switch (request.request_type()) {
    case SMI_CAPABILITIES:
      answer = testing_server::CapabilitiesAnswer(request, {SMI_CAPABILITIES, SMI_TRANSACTION});
      break;
    case SMI_TRANSACTION: {
      std::uint64_t bytes = 0;
      for (const testing_server::Object& o : request.objects)
        if (o.is_file()) bytes += o.size();
      answer = testing_server::TransactionAnswer(request, {0, "size=" + std::to_string(bytes), std::nullopt});
      break;
    }
    default:
      answer = Message::AnswerTo(request, sp::kSmiStatusError);
      break;
  }
  answer.header.object_count = static_cast<std::uint32_t>(answer.objects.size());
  testing_server::WriteMessage(out, answer);
  return out.good();
}

void SinkServe(int fd) {
  testing_server::SocketInBuf in_buffer(fd);
  testing_server::SocketOutBuf out_buffer(fd);
  std::istream in(&in_buffer);
  std::ostream out(&out_buffer);
  for (;;) {
    std::optional<testing_server::Message> m;
    try {
      m = testing_server::ReadMessage(in, testing_server::FileContent::kDiscard);
      if (!m) return;
      if (m->header.mode == SMI_REQUEST && !SinkAnswer(out, *m)) return;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_file_sink: %s\n", e.what());
      return;
    }
  }
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("bench_file_sink: listen");
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(ntohs(a.sin_port)));
  std::fflush(stdout);
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("bench_file_sink: accept");
      return 1;
    }
    SinkServe(fd);
    close(fd);
  }
}
