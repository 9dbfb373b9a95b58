// Two real processes perform the accept handshake: the test plays the service provider, the peer
// program the client library, in both forms (the provider pulls the client's pipe end and pushes
// its own; or the client pushes its end into the provider and pulls the provider's).
#include <gtest/gtest.h>
#include <unistd.h>

#include "ipc_support.h"
#include "testing/root_fixture.h"
#include "tpxclient/sp_records.h"
#include "win32/duplicate_handle.h"
#include "win32/file.h"
#include "win32/mailslot.h"
#include "win32/pipe.h"

using ipc_test::Handle;
using ipc_test::PeerExit;
using ipc_test::StartPeer;

namespace {

std::uint32_t V(HANDLE h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }
HANDLE H(std::uint32_t v) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)); }

bool ReadAll(HANDLE h, void* buffer, DWORD size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size) {
    DWORD got = 0;
    if (!ReadFile(h, p, size, &got, nullptr)) return false;
    p += got;
    size -= got;
  }
  return true;
}

class Handshake : public testing_support::RootTest, public testing::WithParamInterface<const char*> {};

TEST_P(Handshake, ClientAndProviderExchangeFrames) {
  using namespace tpx::sp;
  const bool pushed = std::string(GetParam()) == "pushed";
  Handle slot(CreateMailslotA(kMailslotName, 0, 60000, nullptr));
  ASSERT_NE(slot.get(), INVALID_HANDLE_VALUE) << GetLastError();
  Handle client(StartPeer(std::to_string(GetCurrentProcessId()).insert(0, "client ") + " " + GetParam()));

  std::uint8_t raw[AcceptRequest::kSize];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(slot, raw, sizeof raw, &got, nullptr)) << GetLastError();
  AcceptRequest rq;
  ASSERT_TRUE(AcceptRequest::Read(raw, got, rq));
  EXPECT_EQ(rq.version, 2u);
  const DWORD clientPid = GetProcessId(client);

  HANDLE replyEnd = nullptr;
  Handle clientProcess;
  if (pushed) {
    // The client already placed its pipe end into this process.
    EXPECT_EQ(rq.process_id, GetCurrentProcessId());
    replyEnd = H(rq.reply_pipe);
  } else {
    EXPECT_EQ(rq.process_id, clientPid);
    clientProcess.reset(OpenProcess(SYNCHRONIZE | PROCESS_DUP_HANDLE, FALSE, rq.process_id));
    ASSERT_TRUE(clientProcess);
    HANDLE bogus = nullptr;
    EXPECT_FALSE(DuplicateHandle(clientProcess, H(0x7ffff0), GetCurrentProcess(), &bogus,
                                 GENERIC_WRITE, FALSE, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ASSERT_TRUE(DuplicateHandle(clientProcess, H(rq.reply_pipe), GetCurrentProcess(), &replyEnd,
                                GENERIC_WRITE, FALSE, DUPLICATE_CLOSE_SOURCE))
        << GetLastError();
  }
  Handle reply(replyEnd);
  win32::PeerIdentity peer;
  ASSERT_TRUE(win32::GetPipePeer(reply, peer));
  EXPECT_EQ(peer.processId, clientPid);  // checked by the handle service, not taken from the record
  EXPECT_EQ(peer.uid, ::getuid());

  HANDLE requestRead, requestWrite;
  ASSERT_TRUE(CreatePipe(&requestRead, &requestWrite, nullptr, 16384));
  Handle request(requestRead);
  AcceptReply answer;
  if (pushed) {
    answer.request_pipe = V(requestWrite);  // the client takes it out of this process
  } else {
    HANDLE there = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), requestWrite, clientProcess, &there,
                                GENERIC_WRITE, FALSE, DUPLICATE_CLOSE_SOURCE));
    answer.request_pipe = V(there);
  }
  auto bytes = answer.Write();
  ASSERT_TRUE(WriteFile(reply, bytes.data(), bytes.size(), &got, nullptr));

  std::uint8_t startup[kFrameHeaderSize + kAppletTextSize];
  ASSERT_TRUE(ReadAll(request, startup, sizeof startup)) << GetLastError();
  StartupRequest st;
  ASSERT_TRUE(ReadStartupFrame(startup, sizeof startup, st));
  EXPECT_EQ(st.process_id, clientPid);
  EXPECT_EQ(st.applet_text, "ipc peer");
  std::uint8_t head[kFrameHeaderSize];
  FrameHeader{EVENT_TPX, kStartup, 0}.Write(head);
  ASSERT_TRUE(WriteFile(reply, head, sizeof head, &got, nullptr));
  std::uint8_t cleanup[kRequestHeadSize];
  ASSERT_TRUE(ReadAll(request, cleanup, sizeof cleanup));
  EXPECT_EQ(cleanup[2], kCleanup);
  // The client closed its request end: nothing else holds it, so the pipe reports it.
  EXPECT_FALSE(ReadFile(request, head, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  CloseHandle(reply.release());
  EXPECT_EQ(PeerExit(client), 0u);
  if (pushed) {
    EXPECT_FALSE(CloseHandle(requestWrite));  // taken out of here, source closed
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Handshake, testing::Values("plain", "pushed"));

TEST_F(Handshake, ProcessWithoutHandleServiceGivesNothing) {
  Handle ready(CreateEvent(nullptr, TRUE, FALSE, u"ipc.test.ready"));
  Handle holder(StartPeer("hold sem ipc.test.sem ipc.test.ready"));
  HANDLE either[] = {ready, holder};
  ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, 60000), WAIT_OBJECT_0);
  HANDLE copy = nullptr;
  EXPECT_FALSE(DuplicateHandle(holder, H(4), GetCurrentProcess(), &copy, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  TerminateProcess(holder, 9);
  WaitForSingleObject(holder, 60000);
}

}  // namespace
