/*
 * Gives one owner at a time the right to write, between processes through a file held open for
 * writing and within the process through an owner name and a count. Acquire repeats Lock with
 * random pauses while another process has the file. Each successful Lock needs an Unlock by the
 * same owner, and the last one writes the file without an owner and closes it. LockFile is itself
 * a config node with an owner and a time leaf, so the file text is this object written out by the
 * archive. Lock, Unlock and GetLockOwner run under m_section, but Acquire pauses outside it.
 */
#include "numberconversion/lock_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/config_leaf.h"
#include "foundation/exception.h"
#include "numberconversion/library_logger.h"
#include "share_access.h"
#include "win32/errors.h"
#include "win32/synch.h"
#include "win32/systime.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kLockOwnerLeaf[] = u"LockOwner";
constexpr char16_t kLockTimeLeaf[] = u"LockTime";
// The target shares reading only, so a second writer gets a sharing violation. The source also
// shares writing, so the owner can be read while a holder has the file open.
constexpr std::int32_t kLockShareRead = 1;
constexpr std::int32_t kLockShareReadWrite = 3;

std::uint64_t LockTicks(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// The local time now, as GetLocalTime gives it. Finding the zone's offset reads the zone file,
// which would cost more than the lock: the offset is kept for the minute of UTC it was found in
// (zones change their offset only at the start of a minute) and the TZ setting it was found under.
SYSTEMTIME LockLocalNow() {
  constexpr std::uint64_t kTicksPerMinute = 60ull * 10'000'000ull;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = LockTicks(now);
  const char* tz = std::getenv("TZ");
  // These statics serve all LockFile objects and threads, hence the mutex. The all-ones start
  // value can equal no real minute, so the first call computes the offset.
  static std::mutex section;
  static std::uint64_t offsetMinute = ~std::uint64_t{0};
  static std::optional<std::string> offsetTz;
  static std::uint64_t offset = 0;  // local minus UTC, modulo 2^64
  std::uint64_t local = 0;
  {
    std::lock_guard<std::mutex> guard(section);
    const std::optional<std::string> currentTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    if (ticks / kTicksPerMinute != offsetMinute || currentTz != offsetTz) {
      FILETIME shifted{};
      // On failure the cached values stay untouched, so the next call tries again.
      if (!FileTimeToLocalFileTime(&now, &shifted)) {
        SYSTEMTIME fallback{};
        GetLocalTime(&fallback);
        return fallback;
      }
      // For zones behind UTC this wraps, and the addition below wraps back: one hour behind is
      // 2^64 - 36,000,000,000, which takes 36,000,000,000 ticks off.
      offset = LockTicks(shifted) - ticks;
      offsetMinute = ticks / kTicksPerMinute;
      offsetTz = currentTz;
    }
    local = ticks + offset;
  }
  const FILETIME localTime{static_cast<DWORD>(local), static_cast<DWORD>(local >> 32)};
  SYSTEMTIME result{};
  if (!FileTimeToSystemTime(&localTime, &result)) GetLocalTime(&result);
  return result;
}

Vo::String LockSystemText(DWORD error) {
  Vo::String text(OSException(error).GetMessage());
  text.TrimRight();
  return text;
}

}  // namespace

std::uint32_t SleepRandom(std::uint32_t maxMs) {
  // The draw of 0 to 32767 is scaled to 0 to maxMs: 16384 with a maximum of 1000 gives 500. The
  // 64-bit product is needed because 32 bits overflow for maxima above about 131,000.
  const std::uint32_t ms = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(std::rand() % 32768) * maxMs / 32767u);
  Sleep(std::min(ms, maxMs));
  return std::min(ms, maxMs);
}

Vo::String LockTimeText(const SYSTEMTIME& time) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* day = time.wDayOfWeek < 7 ? kDays[time.wDayOfWeek] : "???";
  const char* month = time.wMonth >= 1 && time.wMonth <= 12 ? kMonths[time.wMonth - 1] : "???";
  Vo::String text;
  text.Format(u"%hs %hs %2u %02u:%02u:%02u %04u", day, month, time.wDay, time.wHour, time.wMinute, time.wSecond,
              time.wYear);
  return text;
}

LockFile::LockFile(const Vo::String& path, const Vo::String& key)
    : ConfigNode(key), m_path(path), m_sleeper(SleepRandom), m_clock(LockLocalNow) {
  // Both leaves are created here because SetOwner only sets the values of children it addresses by
  // key.
  auto owner = Vo::RefHolder<Vo::Config::ConfigLeaf>::Adopt(
      new Vo::Config::ConfigLeaf(kLockOwnerLeaf, Vo::Config::ConfigValue(kNoOwner), Vo::Config::ConfigAttrib()));
  AddChildObject(owner.Get());
  auto time = Vo::RefHolder<Vo::Config::ConfigLeaf>::Adopt(
      new Vo::Config::ConfigLeaf(kLockTimeLeaf, Vo::Config::ConfigValue(u""), Vo::Config::ConfigAttrib()));
  AddChildObject(time.Get());
  try {
    m_source = Vo::RefHolder<Vo::Config::XMLFileSource>::Adopt(new Vo::Config::XMLFileSource(path, kLockShareReadWrite));
    m_target = Vo::RefHolder<Vo::Config::XMLFileTarget>::Adopt(new Vo::Config::XMLFileTarget(path, false, kLockShareRead));
    m_archive = std::make_unique<Vo::Config::ConfigArchiveXML>(m_source.Get(), m_target.Get());
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().DbgWrn("UpdateManager::UpdateManager: Exception caught: '%S'", e.GetMessage().GetBuffer());
    throw;
  }
}

LockFile::~LockFile() {
  Vo::Guard guard(m_section);
  if (m_target->IsOpen()) {
    // The file keeps the holder's name and time; closing it lets the next holder in.
    GetLibraryLogger().DbgWrn("UpdateManager::LockFile::~LockFile: file '%S' still locked by owner '%S'",
                              m_path.GetBuffer(), m_holder.GetBuffer());
    try {
      // An exception leaving a destructor would end the program, so a failed close is dropped.
      m_target->Close();
    } catch (...) {
    }
  }
}

Vo::String LockFile::GetTypeName() const { return Vo::String(u"UpdateManager::LockFile"); }

bool LockFile::IsHeld() const { return m_target->IsOpen(); }

// Changes only the leaves in memory; the caller writes them to the file. Releasing the lock also
// clears the time.
void LockFile::SetOwner(const Vo::String& owner) {
  SetChildValue(kLockOwnerLeaf, Vo::Config::ConfigValue(owner));
  SetChildValue(kLockTimeLeaf, Vo::Config::ConfigValue(owner == kNoOwner ? Vo::String() : LockTimeText(m_clock())));
}

// Returns 1 when the owner has the lock, -1 when another process has the file, and -2 for another
// owner in this process or any other failure. Repeated calls by the holder only raise the count.
int LockFile::Lock(const Vo::String& owner) {
  Vo::Guard guard(m_section);
  if (m_target->IsOpen()) {
    if (owner == m_holder) {
      ++m_lockCount;
      return 1;
    }
    GetLibraryLogger().DbgInfo2("UpdateManager::LockFile::Lock: failed to lock file '%S' for owner '%S', file is locked by owner '%S'",
                                m_path.GetBuffer(), owner.GetBuffer(), m_holder.GetBuffer());
    return -2;
  }
  try {
    m_target->Open();
    ShareWithGroup(m_path, false);  // the other accounts of the group take the lock too
    SetOwner(owner);
    m_archive->Write(*this);
    // Written out for others to read who holds the lock, not synced to the disk: the lock is the
    // open file, and a holder that dies lets it go whatever the file says.
    m_target->GetFormatTarget()->flush();
    GetLibraryLogger().DbgInfo3("UpdateManager: locked '%S' for owner '%S'", m_path.GetBuffer(), owner.GetBuffer());
    // Count and holder are set only after opening, writing and flushing have all succeeded.
    m_lockCount = 1;
    m_holder = owner;
    return 1;
  } catch (const Vo::Exception&) {
    // The error code is read before logging or closing can overwrite it.
    const DWORD error = GetLastError();
    int result;
    if (error == ERROR_SHARING_VIOLATION) {
      GetLibraryLogger().DbgInfo3(
          "UpdateManager: failed to lock NCO configuration for owner '%S', file is locked by another process (sharing violation)",
          owner.GetBuffer());
      result = -1;
    } else {
      GetLibraryLogger().DbgWrn("UpdateManager: failed to lock file '%S' for owner '%S', system reports: '%S'",
                                m_path.GetBuffer(), owner.GetBuffer(), LockSystemText(error).GetBuffer());
      result = -2;
    }
    try {
      // If the open worked and a later step failed, the file would stay open and count as locked
      // with no holder, so it is closed here.
      m_target->Close();
    } catch (...) {
    }
    m_lockCount = 0;
    m_holder = Vo::String();
    return result;
  }
}

// Only -1 is retried. The time waited is the sum of what m_sleeper returns, so a timeout of 0
// means one attempt, and pauses of 900 ms under a 2500 ms limit end after the third, at 2700.
bool LockFile::Acquire(const Vo::String& owner, std::uint32_t timeoutMs) {
  int result = Lock(owner);
  std::uint32_t waited = 0;
  while (result == -1 && (timeoutMs == kInfinite || waited < timeoutMs)) {
    waited += m_sleeper(1000);
    result = Lock(owner);
  }
  if (result != 1)
    GetLibraryLogger().DbgWrn(
        "UpdateManager: failed to acquire NCO lock (i.e. failed to open file '%S' for writing during %u ms for owner '%S').",
        m_path.GetBuffer(), timeoutMs, owner.GetBuffer());
  return result == 1;
}

void LockFile::Unlock(const Vo::String& owner) {
  Vo::Guard guard(m_section);
  if (!m_target->IsOpen()) {
    // GetLockOwner enters m_section again on this thread, so the section must allow nested entry.
    GetLibraryLogger().DbgWrn("UpdateManager: Trying to unlock file '%S' for '%S'. Locked by '%S'", m_path.GetBuffer(),
                              owner.GetBuffer(), GetLockOwner().GetBuffer());
    m_lockCount = 0;
    return;
  }
  // A wrong owner gets an exception, and the holder and count stay as they were.
  if (owner != m_holder) {
    Vo::String text;
    text.Format(u"Trying to unlock file '%s' but it is not locked by calling owner '%s'. File is locked by '%s'.",
                m_path.GetBuffer(), owner.GetBuffer(), m_holder.GetBuffer());
    throw Vo::Exception(text);
  }
  // After two Locks by one owner, the first Unlock lowers the count to 1 and leaves the file open.
  if (--m_lockCount >= 1) return;
  GetLibraryLogger().DbgInfo3("UpdateManager: unlocking '%S', locked by '%S'", m_path.GetBuffer(), owner.GetBuffer());
  m_lockCount = 0;
  m_holder = Vo::String();
  try {
    SetOwner(kNoOwner);
    // Without cutting the file first, the end of a longer old text could remain behind the new
    // one.
    m_target->Truncate();
    m_archive->Write(*this);
  } catch (const Vo::Exception& e) {
    // The lock ends with the close below whatever the file says.
    GetLibraryLogger().DbgWrn("UpdateManager: could not rewrite lock file '%S': '%S'", m_path.GetBuffer(),
                              e.GetMessage().GetBuffer());
  }
  m_target->Close();
}

// Reads the file rather than m_holder, so it can also name an owner in another process. Empty
// means that nothing could be read.
Vo::String LockFile::GetLockOwner() {
  Vo::Guard guard(m_section);
  try {
    Vo::RefHolder<Vo::Config::ConfigNode> tree = m_archive->Read();
    if (!tree) return Vo::String();
    return tree->GetString(kLockOwnerLeaf, Vo::String());
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().DbgWrn("UpdateManager::LockFile::GetLockOwner: Could not read owner from locking file '%S'. Message: '%S'",
                              m_path.GetBuffer(), e.GetMessage().GetBuffer());
    return Vo::String();
  }
}

}  // namespace Vo::NumberConversion
