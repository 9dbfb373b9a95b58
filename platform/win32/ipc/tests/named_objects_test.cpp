/*
 * Checks named semaphores, events and mutexes within one process and across processes: sharing by
 * name, namespaces, limits, ownership, and what remains when a holder is killed. Peer processes
 * act on the same names and are synchronised with through the objects themselves, an event such as
 * "ipc.test.ready" telling that the peer holds its object. A test that kills a peer first confirms
 * that the object was held, so that the later change can be put down to the death. Last errors are
 * read right after the call they belong to.
 */
#include "win32/named_objects.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "ipc_support.h"
#include "testing/root_fixture.h"
#include "win32/process.h"
#include "win32/synch.h"

using ipc_test::Handle;
using ipc_test::PeerExit;
using ipc_test::StartPeer;

namespace {

class NamedObjects : public testing_support::RootTest {};

TEST_F(NamedObjects, SemaphoreCreateOpenAndLimits) {
  Handle a(CreateSemaphore(nullptr, 0, 32, u"tpx.accept.sem"));
  ASSERT_TRUE(a) << GetLastError();
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Asks for a count of 5 and a maximum of 10 but gets the existing 0 and 32, as the timeout and
  // the limits below show.
  Handle b(CreateSemaphore(nullptr, 5, 10, u"tpx.accept.sem"));
  ASSERT_TRUE(b);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // the existing one, count and maximum kept

  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(a, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  // Two released and one taken leave 1, and 1 + 32 exceeds 32, so the release is refused whole.
  // The next one, 1 + 31, just fits, and its previous count of 1 proves that nothing was added
  // here.
  EXPECT_FALSE(ReleaseSemaphore(a, 32, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_TRUE(ReleaseSemaphore(a, 31, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(a, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  Handle opened(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, u"tpx.accept.sem"));
  EXPECT_TRUE(opened);
  // All kinds of object share one set of names, so a name held by a semaphore can be neither
  // created nor opened as an event.
  EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, u"tpx.accept.sem"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, u"tpx.accept.sem"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  CloseHandle(a.release());
  CloseHandle(b.release());
  // The name lives as long as any handle to it, so all three must be closed before the open can
  // fail.
  CloseHandle(opened.release());
  EXPECT_EQ(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, u"tpx.accept.sem"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedObjects, NamespacesAndBadNames) {
  Handle global(CreateEvent(nullptr, TRUE, FALSE, u"Global\\tpx.instance.event"));
  Handle local(CreateEvent(nullptr, TRUE, FALSE, u"Local\\tpx.instance.event"));
  ASSERT_TRUE(global && local);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // a different object from the global one
  Handle plain(OpenEvent(EVENT_ALL_ACCESS, FALSE, u"tpx.instance.event"));
  ASSERT_TRUE(plain);  // no prefix: the session namespace, as "Local\"
  EXPECT_TRUE(SetEvent(plain));
  EXPECT_EQ(WaitForSingleObject(local, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(global, 0), WAIT_TIMEOUT);

  // The first leaves no name after its prefix; the other two still contain a backslash.
  for (const char16_t* bad : {u"Global\\", u"a\\b", u"Local\\x\\y"}) {
    EXPECT_EQ(CreateSemaphore(nullptr, 0, 1, bad), nullptr) << win32::Utf16ToUtf8(bad);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  std::u16string longName(300, u'x');
  EXPECT_EQ(CreateMutex(nullptr, FALSE, longName.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(NamedObjects, EventsAndMutexesInOneProcess) {
  Handle autoEvent(CreateEvent(nullptr, FALSE, TRUE, u"auto"));
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);  // reset by the wait
  Handle manual(CreateEvent(nullptr, TRUE, TRUE, u"manual"));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  Handle m(CreateMutex(nullptr, TRUE, u"QelBox1"));
  ASSERT_TRUE(m);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // re-entered by its owner
  EXPECT_TRUE(ReleaseMutex(m));
  // Creation took the mutex once and the wait a second time, so two releases free it and a third
  // fails.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  Handle again(CreateMutex(nullptr, TRUE, u"QelBox1"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(ReleaseMutex(again));  // the initial owner flag does not apply to an existing one

  // Another thread waits on the mutex; releasing it hands ownership over.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  DWORD got = 0;
  std::thread t([&] {
    got = WaitForSingleObject(m, 10000);
    ReleaseMutex(m);
  });
  // Waits until the thread is really blocked, so that the release hands the mutex to a waiter
  // instead of freeing it before anyone asks.
  auto obj = win32::LookupHandle(m);
  while (win32::BlockedWaiterCount(*obj) < 1) std::this_thread::yield();
  EXPECT_TRUE(ReleaseMutex(m));
  t.join();
  EXPECT_EQ(got, WAIT_OBJECT_0);
}

TEST_F(NamedObjects, OtherProcessesReleaseAndSet) {
  Handle sem(CreateSemaphore(nullptr, 0, 32, u"Global\\tpx.accept.sem"));
  Handle unrelated(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle peer(StartPeer("release Global\\tpx.accept.sem 1"));
  // The event is never set and stands first, so the result must be index 1, which shows that the
  // wait reports the object that was signalled.
  HANDLE both[] = {unrelated, sem};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(PeerExit(peer), 0u);

  Handle instance(CreateEvent(nullptr, TRUE, FALSE, u"tpx.instance.event"));
  Handle setter(StartPeer("set tpx.instance.event"));
  EXPECT_EQ(WaitForSingleObject(instance, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(PeerExit(setter), 0u);

  // A peer asking for a name nobody holds fails to open it.
  Handle missing(StartPeer("set nobody.holds.this"));
  EXPECT_EQ(PeerExit(missing), 11u);
}

TEST_F(NamedObjects, KilledHolderLeavesNothingBehind) {
  Handle ready(CreateEvent(nullptr, TRUE, FALSE, u"ipc.test.ready"));
  Handle holder(StartPeer("hold sem tpx.accept.sem ipc.test.ready"));
  // Including the process ends the wait at once if the peer dies early; index 1 then fails the
  // assertion instead of using up the minute.
  HANDLE either[] = {ready, holder};
  ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, 60000), WAIT_OBJECT_0);
  Handle seen(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, u"tpx.accept.sem"));
  EXPECT_TRUE(seen);
  // This handle would itself keep the semaphore alive and spoil the check after the kill.
  CloseHandle(seen.release());

  ASSERT_TRUE(TerminateProcess(holder, 9));
  ASSERT_EQ(WaitForSingleObject(holder, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, u"tpx.accept.sem"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  Handle fresh(CreateSemaphore(nullptr, 0, 32, u"tpx.accept.sem"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // A timeout shows that the new semaphore starts from its own count of 0.
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
}

TEST_F(NamedObjects, MutexOfKilledOwnerIsAbandoned) {
  Handle ready(CreateEvent(nullptr, TRUE, FALSE, u"ipc.test.ready"));
  Handle holder(StartPeer("hold mutex ipc.test.mutex ipc.test.ready"));
  HANDLE either[] = {ready, holder};
  ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, 60000), WAIT_OBJECT_0);
  Handle m(OpenMutex(MUTEX_ALL_ACCESS, FALSE, u"ipc.test.mutex"));
  ASSERT_TRUE(m);
  // Proves that the peer owns the mutex before it is killed.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(holder, 9));
  ASSERT_EQ(WaitForSingleObject(holder, 60000), WAIT_OBJECT_0);
  // An abandoned result still grants ownership, so a release is due. The wait after it succeeds
  // normally: the abandonment is reported once.
  EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST_F(NamedObjects, MutexOfAKilledOwnerNotYetReapedIsAbandoned) {
  // Started without the process layer, so that nothing reaps the peer after it is killed.
  Handle ready(CreateEvent(nullptr, TRUE, FALSE, u"ipc.test.ready"));
  std::string program = VELDRA_IPC_PEER;
  char* argv[] = {program.data(), const_cast<char*>("hold"), const_cast<char*>("mutex"),
                  const_cast<char*>("ipc.test.mutex"), const_cast<char*>("ipc.test.ready"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  // No process handle exists for this peer, so only the event can be awaited.
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  Handle m(OpenMutex(MUTEX_ALL_ACCESS, FALSE, u"ipc.test.mutex"));
  ASSERT_TRUE(m);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  siginfo_t info{};
  // WNOWAIT waits for the death but leaves the zombie, whose pid still exists. The mutex must
  // count as abandoned even so.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // a zombie now
  EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  // Reaps the zombie now that the check is done.
  waitpid(pid, nullptr, 0);
}

}  // namespace
