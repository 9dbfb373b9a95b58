// The veldra-testserver program as a separate process: configuration file, the announced port,
// a login and a canned transaction over a raw client, a push typed on its standard input, its
// message log, and an orderly end on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "raw_client.h"
#include "testing/root_fixture.h"
#include "testing_server/messaging_server.h"

namespace {

class ProgramTest : public testing_support::RootTest {};

// Reads lines of the child's output until one contains `needle`; the lines read go to `seen`.
bool ReadUntil(FILE* out, const std::string& needle, std::string& seen) {
  char line[4096];
  // Blocks until a line or end of file arrives, so a child that stays alive but silent holds the
  // test here. A line longer than 4095 characters comes in pieces, and a needle split across two
  // of them is not found.
  while (std::fgets(line, sizeof line, out)) {
    seen += line;
    if (std::string(line).find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ProgramTest, ServesTheConfiguredUsersAndTransactionsUntilTerminated) {
  const std::string config = (root() / "server.conf").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child reads it. Port 0 lets the system pick a free port, hence the parsing of
  // the announced one below.
  std::ofstream(config) << "# test configuration\n"
                           "port 0\n"
                           "system LAB\n"
                           "user CAROL pa55\n"
                           "transaction GETTIME 0 TIME=12:00:00\n";
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const std::string program = VELDRA_BINARY_DIR "/testing/server/veldra-testserver";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execl(program.c_str(), program.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and the stdio buffers copied from
    // the test process.
    _exit(127);
  }
  close(to_child[0]);
  // While the parent held this write end, reading the child's output would never reach end of
  // file, even after the child had exited.
  close(from_child[1]);
  FILE* out = fdopen(from_child[0], "r");
  std::string seen;
  ASSERT_TRUE(ReadUntil(out, "listening on 127.0.0.1:", seen)) << seen;
  const std::uint16_t port =
      static_cast<std::uint16_t>(std::stoul(seen.substr(seen.rfind(':') + 1)));

  raw::Client c;
  ASSERT_TRUE(c.Connect(port));
  std::string login(132, '\0');
  login.replace(0, 5, "CAROL");
  std::string key;
  raw::PutU32(key, testing_server::PasswordKey("pa55"));
  // The name starts at offset 0 and the four-byte password key at 64; replacing four bytes with
  // four keeps the record at 132.
  login.replace(64, 4, key);
  raw::Message request;
  request.request_type = 31;
  request.recipient = "ZVK:MTA";
  request.sender = "ZVK:TCPIP/127.0.0.1:1;2";
  request.call_id = 1;
  request.objects.push_back({16, 2, 0, login});
  ASSERT_TRUE(c.Send(request));
  auto answer = c.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 1);

  std::string record(1548, '\0');
  record.replace(1036, 7, "GETTIME");
  raw::Message tx;
  tx.request_type = 52;
  tx.recipient = "ZVK:LAB";
  tx.sender = request.sender;
  tx.call_id = 2;
  tx.objects.push_back({40, 2, 0, record});
  ASSERT_TRUE(c.Send(tx));
  auto reply = c.Receive();
  ASSERT_TRUE(reply && reply->Find(40));
  EXPECT_EQ(raw::Text(reply->Find(40)->data, 1036, 512), "TIME=12:00:00");

  // The newline completes the command for the child. The user is typed in lower case, yet the push
  // is addressed to CAROL.
  const std::string command = "push carol hello by hand\n";
  ASSERT_EQ(write(to_child[1], command.data(), command.size()), static_cast<ssize_t>(command.size()));
  auto pushed = c.Receive();
  ASSERT_TRUE(pushed && pushed->Find(2));
  EXPECT_EQ(pushed->recipient, "ZVK:LAB/CAROL");
  EXPECT_EQ(pushed->Find(2)->data, "hello by hand");
  EXPECT_TRUE(ReadUntil(out, "pushed mid", seen)) << seen;

  // The child's standard input is still open here, so its end comes from the signal and not from
  // end of input.
  kill(pid, SIGTERM);
  EXPECT_TRUE(ReadUntil(out, "stopping on signal", seen)) << seen;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::fclose(out);
  close(to_child[1]);
  // Every message in and out is in the log.
  EXPECT_NE(seen.find("recv SMI_LOGIN request"), std::string::npos) << seen;
  // The search covers only what the ReadUntil calls have gathered, up to the "stopping on signal"
  // line.
  EXPECT_NE(seen.find("sent SMI_TRANSACTION answer"), std::string::npos) << seen;
  EXPECT_TRUE(c.WaitClosed());
}

TEST_F(ProgramTest, RefusesABadConfiguration) {
  const std::string config = (root() / "bad.conf").string();
  std::ofstream(config) << "port 99999\n";
  // popen captures standard output alone, so 2>&1 brings error messages into the text as well. The
  // port 99999 is above the 65535 limit.
  const std::string command =
      std::string(VELDRA_BINARY_DIR "/testing/server/veldra-testserver --config ") + config + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  // pclose returns a wait status, not the plain exit code, so it is decoded with the same macros
  // as after waitpid.
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_NE(text.find("bad port"), std::string::npos) << text;
}

}  // namespace
