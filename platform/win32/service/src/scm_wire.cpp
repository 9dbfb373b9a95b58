/*
 * Holds the rules that both ends of the manager's socket follow: where it lies, who may be at the
 * other end, and how a record is sent, received and taken apart. One packet carries one record of
 * tab-separated fields, so the socket keeps the message borders and no length prefix is needed. A
 * service status travels as seven decimal numbers, and an ImagePath is cut into the words of a
 * command line.
 */
#include "scm_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "win32/root.h"
#include "win32/run_folders.h"

namespace win32::service {

std::string ManagerFolder() {
  // Another account's folder, or one others may enter, could hand us a socket of theirs.
  const std::string dir = PrivateRunFolder("scm");
  if (dir.empty()) {
    // Uses the errno that PrivateRunFolder left, so no call that may change it can go in between.
    if (errno == EACCES) SetLastError(ERROR_ACCESS_DENIED);
    else FailFromErrno();
  }
  return dir;
}

std::string ManagerSocketPath(const std::string& folder) { return folder + "/manager.sock"; }

bool PeerTrusted(int sock, pid_t* pid) {
  ucred c{};
  socklen_t len = sizeof c;
  if (::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &c, &len) < 0) return false;
  if (pid) *pid = c.pid;
  return c.uid == ::geteuid() || c.uid == 0;
}

bool SendRecord(int sock, const std::string& record) {
  ssize_t n;
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that ends the
  // process.
  do n = ::send(sock, record.data(), record.size(), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(record.size());
}

bool RecvRecord(int sock, std::string& record, int timeoutMs) {
  pollfd p{sock, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  // Kept per thread, so that receivers on different threads do not overwrite each other and 64 KiB
  // stay off the stack. A record has to fit in it.
  static thread_local char buffer[65536];
  ssize_t n;
  do n = ::recv(sock, buffer, sizeof buffer, 0);
  while (n < 0 && errno == EINTR);
  // Zero bytes mean that the peer closed, so an empty record cannot be told from the end.
  if (n <= 0) return false;
  record.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

std::vector<std::string> SplitFields(const std::string& record) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = record.find('\t', start);
    // Empty fields are kept: "a\t\tb" gives "a", "" and "b", and an empty record gives one empty
    // field.
    out.push_back(record.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

bool ValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\' || c == 0x7f) return false;
  return true;
}

std::string FormatStatus(const SERVICE_STATUS& s) {
  char b[128];
  // Seven numbers of at most ten digits and six blanks make 76 characters, well within the buffer.
  std::snprintf(b, sizeof b, "%u %u %u %u %u %u %u", s.dwServiceType, s.dwCurrentState,
                s.dwControlsAccepted, s.dwWin32ExitCode, s.dwServiceSpecificExitCode,
                s.dwCheckPoint, s.dwWaitHint);
  return b;
}

bool ParseStatus(const std::string& text, SERVICE_STATUS& s) {
  return std::sscanf(text.c_str(), "%u %u %u %u %u %u %u", &s.dwServiceType, &s.dwCurrentState,
                     &s.dwControlsAccepted, &s.dwWin32ExitCode, &s.dwServiceSpecificExitCode,
                     &s.dwCheckPoint, &s.dwWaitHint) == 7;
}

std::vector<std::string> SplitImagePath(const std::string& imagePath) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::string rest;
  if (!imagePath.empty() && imagePath[0] == '"') {
    const std::size_t close = imagePath.find('"', 1);
    // A quote that is never closed takes the rest of the text.
    out.push_back(imagePath.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    pos = close == std::string::npos ? imagePath.size() : close + 1;
  } else {
    // An unquoted path is taken whole when that file exists, else up to its first blank.
    std::error_code ec;
    if (std::filesystem::exists(imagePath, ec)) return {imagePath};
    const std::size_t blank = imagePath.find(' ');
    // "/opt/my prog/svc" without quotes, when no such file exists, gives "/opt/my" and the
    // argument "prog/svc".
    out.push_back(imagePath.substr(0, blank));
    pos = blank == std::string::npos ? imagePath.size() : blank;
  }
  while (pos < imagePath.size()) {
    while (pos < imagePath.size() && imagePath[pos] == ' ') ++pos;
    if (pos >= imagePath.size()) break;
    std::string arg;
    if (imagePath[pos] == '"') {
      const std::size_t close = imagePath.find('"', pos + 1);
      arg = imagePath.substr(pos + 1, close == std::string::npos ? std::string::npos : close - pos - 1);
      pos = close == std::string::npos ? imagePath.size() : close + 1;
    } else {
      const std::size_t blank = imagePath.find(' ', pos);
      arg = imagePath.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
      pos = blank == std::string::npos ? imagePath.size() : blank;
    }
    out.push_back(arg);
  }
  return out;
}

}  // namespace win32::service
