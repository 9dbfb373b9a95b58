/*
 * Checks threads and child processes through their handles: waiting, exit codes, priorities,
 * termination, environment, program paths and command lines. Most threads run WaitThenReturn7,
 * which stays blocked on the event in a Gate, so a test can look at a running thread first and let
 * it finish later. Children come from Spawn, and the tests put the returned handles into Handle
 * objects. Tests based on RootTest let children write files or run scripts below the root
 * directory, and read the results after waiting for the child to end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/root_fixture.h"
#include "wait_support.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/thread.h"
#include "win32/utf.h"

using kernel_test::AwaitWaiters;
using kernel_test::Handle;

namespace {

// Passed to a thread by pointer, so it must outlive the thread. The thread writes seenTid, and the
// test reads it after waiting for the thread's end, so no lock is needed.
struct Gate {
  HANDLE go;
  DWORD seenTid = 0;
};

DWORD WaitThenReturn7(LPVOID p) {
  auto* g = static_cast<Gate*>(p);
  g->seenTid = GetCurrentThreadId();
  // 99 keeps a failed wait apart from a normal end, which returns 7.
  return WaitForSingleObject(g->go, INFINITE) == WAIT_OBJECT_0 ? 7 : 99;
}

unsigned Return5(void*) { return 5; }

// Starts a child from a command line; fails the test when it cannot.
PROCESS_INFORMATION Spawn(std::u16string commandLine, LPCWSTR dir = nullptr,
                          LPVOID env = nullptr, DWORD flags = 0) {
  // The command line is taken by value because CreateProcessW needs a buffer it may write to. Both
  // handles in the result belong to the caller, who must close them.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                             flags | DETACHED_PROCESS | CREATE_DEFAULT_ERROR_MODE, env, dir, &si, &pi))
      << GetLastError();
  return pi;
}

TEST(Thread, WaitableHandleExitCodeAndId) {
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Gate gate{go};
  DWORD tid = 0;
  Handle t(CreateThread(nullptr, 0, WaitThenReturn7, &gate, 0, &tid));
  ASSERT_TRUE(t.get());
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  EXPECT_EQ(GetThreadId(t), tid);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // The thread is still held at the gate, so its exit code is the placeholder STILL_ACTIVE and not
  // yet 7.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 10), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(gate.seenTid, tid);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);

  unsigned btid = 0;
  // _beginthreadex returns the handle as an integer, hence the cast; the Handle then closes it.
  Handle b(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Return5, nullptr, 0, &btid)));
  ASSERT_TRUE(b.get());
  EXPECT_EQ(WaitForSingleObject(b, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(b, &code));
  EXPECT_EQ(code, 5u);
}

TEST(Thread, PrioritiesAreStored) {
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Gate gate{go};
  Handle t(CreateThread(nullptr, 0, WaitThenReturn7, &gate, 0, nullptr));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  for (int p : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                THREAD_PRIORITY_TIME_CRITICAL}) {
    EXPECT_TRUE(SetThreadPriority(t, p));
    EXPECT_EQ(GetThreadPriority(t), p);
  }
  // 7 is not a thread priority, so the call must fail.
  EXPECT_FALSE(SetThreadPriority(t, 7));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  // Later tests run on this same thread, so its priority is put back.
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  // The thread uses gate, a local variable, and must have ended before this function returns.
  SetEvent(go);
  WaitForSingleObject(t, INFINITE);
}

TEST(Thread, TerminateEndsABlockedThread) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer loses track of a thread unwound by cancellation inside its poll() wrapper
  // and then reports its later locking as races.
  GTEST_SKIP() << "thread cancellation is not supported under ThreadSanitizer";
#endif
  Handle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Gate gate{never};
  Handle t(CreateThread(nullptr, 0, WaitThenReturn7, &gate, 0, nullptr));
  // Waits until the thread is blocked, so that termination hits it inside its wait. The waiter
  // count of 0 below shows that it left no entry behind on the event.
  AwaitWaiters(never, 1);
  EXPECT_TRUE(TerminateThread(t, 33));
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 33u);
  EXPECT_EQ(win32::BlockedWaiterCount(*win32::LookupHandle(never)), 0u);
  EXPECT_FALSE(TerminateThread(GetCurrentThread(), 1));  // not started by the layer
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Process, ExitCodeAndWaitMixingAllKinds) {
  Handle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle sem(CreateSemaphoreW(nullptr, 0, 1, nullptr));
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Gate gate{go};
  Handle thread(CreateThread(nullptr, 0, WaitThenReturn7, &gate, 0, nullptr));
  // The quotes make "exit 3" one argument, which sh -c runs as its script.
  PROCESS_INFORMATION pi = Spawn(u"/bin/sh -c \"exit 3\"");
  Handle proc(pi.hProcess), mainThread(pi.hThread);
  EXPECT_GT(pi.dwProcessId, 0u);

  // A wait-any reports the lowest ready index, so the checks below make the objects ready from the
  // last to the first: the process gives 3, then the thread 2, then the semaphore 1.
  HANDLE hs[] = {ev, sem, thread, proc};
  // The child ends by itself: the wait is woken through its pidfd.
  EXPECT_EQ(WaitForMultipleObjects(2, &hs[2], FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(proc, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(WaitForSingleObject(mainThread, 0), WAIT_OBJECT_0);

  EXPECT_EQ(WaitForMultipleObjects(4, hs, FALSE, 0), WAIT_OBJECT_0 + 3);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(4, hs, FALSE, 0), WAIT_OBJECT_0 + 2);
  ReleaseSemaphore(sem, 1, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, hs, FALSE, 0), WAIT_OBJECT_0 + 1);  // takes the count
  // The previous wait used up the semaphore's count and ev is still unset, so not all four are
  // ready.
  EXPECT_EQ(WaitForMultipleObjects(4, hs, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(ev);
  ReleaseSemaphore(sem, 1, nullptr);
  // Now all four are ready, and the wait takes the semaphore's count, as the probe after it shows.
  EXPECT_EQ(WaitForMultipleObjects(4, hs, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
}

TEST(Process, TerminateOpenAndFailures) {
  PROCESS_INFORMATION pi = Spawn(u"/bin/sleep 600");
  Handle proc(pi.hProcess), mainThread(pi.hThread);
  EXPECT_EQ(WaitForSingleObject(proc, 10), WAIT_TIMEOUT);
  // A second handle to the same child, opened by id. It has to see the end and the exit code
  // although the termination goes through the first handle.
  Handle opened(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId));
  ASSERT_TRUE(opened.get());
  EXPECT_EQ(GetProcessId(opened), pi.dwProcessId);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(proc, 42));
  EXPECT_EQ(WaitForSingleObject(opened, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(proc, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, 42u);
  // The child has already ended, so it cannot be terminated again and its code stays 42.
  EXPECT_FALSE(TerminateProcess(proc, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
  // The current process is running by definition, so a wait on it times out and its exit code is
  // STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT);
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  SetLastError(0);
  // This id lies far above the largest process id Linux hands out, so no process can have it.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x3FFFFFF0u), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  STARTUPINFOW si{};
  PROCESS_INFORMATION none{};
  std::u16string missing = u"/nonexistent/program arg";
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &si, &none));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

class ProcessEnv : public testing_support::RootTest {};

TEST_F(ProcessEnv, EnvironmentDirectoryAndArguments) {
  std::u16string dir = win32::Utf8ToUtf16(root().string());
  // The block must end in two nulls: one is written out, the other is the literal's own
  // terminator.
  const char16_t env[] = u"GREETING=hello world\0PATH=/usr/bin:/bin\0";
  // After the script, sh -c takes the next argument as $0 and the one after it as $1. The child's
  // line holds c, three backslashes, a quote and d: two backslashes give one, the third escapes
  // the quote, so $1 is c\"d.
  PROCESS_INFORMATION pi =
      Spawn(u"sh -c \"printf '%s|%s|%s' \\\"$GREETING\\\" \\\"$0\\\" \\\"$1\\\" > out.txt\" "
            u"\"a b\" c\\\\\\\"d",
            dir.c_str(), const_cast<char16_t*>(env), CREATE_UNICODE_ENVIRONMENT);
  Handle proc(pi.hProcess), mainThread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(proc, INFINITE), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(proc, &code);
  EXPECT_EQ(code, 0u);
  std::ifstream in(root() / "out.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "hello world|a b|c\\\"d");
}

TEST_F(ProcessEnv, ADetachedProcessGetsNoneOfItsParentsStandardHandles) {
  // Otherwise "parent | cat" would not end while the child runs.
  std::u16string dir = win32::Utf8ToUtf16(root().string());
  // $$ is the outer shell, whose descriptors are in question. Looking at readlink's own would be
  // wrong, since inside $(...) its standard output is a pipe.
  PROCESS_INFORMATION pi =
      Spawn(u"sh -c \"x=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \\\"$x\\\" > fds.txt\"", dir.c_str());
  Handle proc(pi.hProcess), mainThread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(proc, INFINITE), WAIT_OBJECT_0);
  std::ifstream in(root() / "fds.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(ProcessEnv, WindowsProgramPathsAreMapped) {
  std::filesystem::path dir = root() / "drive_c" / "Program Files" / "Tool";
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the file, so the script is completely written before it is started.
    std::ofstream script(dir / "run");
    // Exits with its argument plus 2. The code 5 for the argument 3 therefore shows both that the
    // script ran and that the argument arrived.
    script << "#!/bin/sh\nexit $(($1 + 2))\n";
  }
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  // The program built here has no extension: "run.exe" finds "run".
  PROCESS_INFORMATION pi = Spawn(u"\"C:\\Program Files\\Tool\\run.exe\" 3", u"C:\\");
  Handle proc(pi.hProcess), mainThread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(proc, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(proc, &code));
  EXPECT_EQ(code, 5u);

  STARTUPINFOW si{};
  PROCESS_INFORMATION none{};
  // The directory exists, but it holds neither other.exe nor a file named other, so dropping the
  // extension does not help.
  std::u16string missing = u"C:\\Program Files\\Tool\\other.exe";
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &si, &none));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(CommandLine, SplitsByWindowsRules) {
  // In the fifth case the function sees two backslashes and a quote after the a. They yield one
  // backslash, and the quote opens a quoted part that keeps the space, giving a\b c. In the
  // program name backslashes are plain characters, and an empty line gives no arguments at all.
  struct {
    std::u16string line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"  \"C:\\Program Files\\x.exe\"  \t a", {u"C:\\Program Files\\x.exe", u"a"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},               // backslashes without a quote stay
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},         // 2n backslashes + quote
      {u"p a\\\"b", {u"p", u"a\"b"}},                 // 2n+1 backslashes + quote
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},             // "" inside quotes
      {u"p \"\"", {u"p", u""}},                        // an empty argument
      {u"p\\x\\ y", {u"p\\x\\", u"y"}},               // program name keeps its backslashes
      {u"", {}},
  };
  for (auto& c : cases)
    EXPECT_EQ(win32::SplitCommandLine(c.line), c.args) << win32::Utf16ToUtf8(c.line);
}

TEST(CommandLine, JoinIsUndoneBySplit) {
  // Each list holds arguments that a plain join with spaces would damage or that a shell would
  // alter: empty ones, spaces and tabs, quotes, and backslashes at the end or before a quote. The
  // last list must come through unchanged, as no shell is involved.
  const std::vector<std::vector<std::u16string>> cases = {
      {u"C:\\Program Files\\x.exe", u"plain", u"two words", u""},
      {u"p", u"say \"hi\"", u"back\\slash", u"trail\\", u"both \\\"", u"\\\\\"", u"tab\there"},
      {u"p", u"%PATH%", u"$(id)", u"a;b|c&d", u"'single'"},
  };
  for (const auto& argv : cases) EXPECT_EQ(win32::SplitCommandLine(win32::JoinCommandLine(argv)), argv);
  // The program name has no way to escape a quote, so such a list cannot be joined and the result
  // is empty.
  EXPECT_TRUE(win32::JoinCommandLine({u"bad\"program"}).empty());
}

}  // namespace
