// A lock file on the configuration share that serialises changes between processes: a holder
// keeps the file open for writing, which no other opener (in this process or another) can do
// until it is closed or its process ends. Inside the file the holder names itself and the time
// it took the lock, so that others can report who holds it. One owner may lock again; each Lock
// needs its Unlock. Who holds the lock and how often is kept in memory: the file's text is only
// informative, so a lock file that cannot be read back never strands a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/config_archive.h"
#include "foundation/config_node.h"
#include "foundation/lock.h"
#include "foundation/xml_source.h"
#include "foundation/xml_target.h"

namespace Vo::NumberConversion {

class LockFile : public Vo::Config::ConfigNode {
 public:
  static constexpr char16_t kNoOwner[] = u"no owner";
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
  // Sleeps a random time of at most maxMs milliseconds and returns the time slept.
  using Sleeper = std::function<std::uint32_t(std::uint32_t maxMs)>;

  // path: the lock file; key: its file name ("NCOMainTreeLock.xml", "NCOConfigLock.xml").
  LockFile(const Vo::String& path, const Vo::String& key);
  ~LockFile() override;
  Vo::String GetTypeName() const override;

  // One attempt: 1 locked (or locked once more by the same owner); -1 the file is held
  // elsewhere (sharing violation); -2 any other failure, among them this object being held for
  // another owner.
  int Lock(const Vo::String& owner);
  // Repeats Lock after random sleeps of up to a second while the file is held elsewhere, until
  // the sleeps add up to timeoutMs (kInfinite: no limit). True when locked.
  bool Acquire(const Vo::String& owner, std::uint32_t timeoutMs);
  // Undoes one Lock of the owner; the last one writes "no owner" into the file and closes it.
  // Vo::Exception when another owner holds the lock.
  void Unlock(const Vo::String& owner);
  // The owner named in the file; empty when it cannot be read.
  Vo::String GetLockOwner();
  // Sets the owner leaf and the time leaf (the local time now; empty for "no owner").
  void SetOwner(const Vo::String& owner);

  bool IsHeld() const;
  int GetLockCount() const { return m_lockCount; }
  const Vo::String& GetPath() const { return m_path; }
  // Tests replace the random sleep and the clock.
  void SetSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }
  void SetClock(std::function<SYSTEMTIME()> clock) { m_clock = std::move(clock); }

 private:
  Vo::String m_path;
  Vo::RefHolder<Vo::Config::XMLFileSource> m_source;
  Vo::RefHolder<Vo::Config::XMLFileTarget> m_target;
  std::unique_ptr<Vo::Config::ConfigArchiveXML> m_archive;
  Vo::CriticalSection m_section;
  int m_lockCount = 0;
  Vo::String m_holder;  // the owner that holds the file, while held
  Sleeper m_sleeper;
  std::function<SYSTEMTIME()> m_clock;
};

// Sleeps a random time of 0 to maxMs milliseconds (rand() x maxMs / 32767 with rand() taken to
// 15 bits) and answers it: the back-off of lock retries and of the update guard.
std::uint32_t SleepRandom(std::uint32_t maxMs);

// "Www Mmm dd hh:mm:ss yyyy": English names, the day padded with a blank, no line end.
Vo::String LockTimeText(const SYSTEMTIME& time);

}  // namespace Vo::NumberConversion
