// The classic system colour table and its brushes.
#include "win32/syscolor.h"

#include <array>
#include <atomic>
#include <mutex>

#include "gdi_internal.h"

namespace {

// Holds the system colours and one brush per colour index, in a single table guarded by its mutex.
// SetSysColors and ResetSysColors rewrite the colours, recolour the brushes already handed out and
// raise a version counter, so that a holder of derived values can notice a change by comparing
// SysColorsVersion().
constexpr std::array<COLORREF, COLOR_MAX_INDEX + 1> kClassic = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
    RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
    RGB(255, 255, 225), RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240),
    RGB(192, 192, 192), RGB(49, 106, 197),  RGB(236, 233, 216)};

struct Table {
  std::mutex lock;
  std::array<COLORREF, COLOR_MAX_INDEX + 1> colors = kClassic;
  std::array<std::shared_ptr<win32::gdi::Brush>, COLOR_MAX_INDEX + 1> brushes;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: brushes may be used during teardown
  return *t;
}

}  // namespace

DWORD GetSysColor(int i) {
  if (i < 0 || i > COLOR_MAX_INDEX) return 0;
  std::lock_guard g(table().lock);
  return table().colors[size_t(i)];
}

HBRUSH GetSysColorBrush(int i) {
  if (i < 0 || i > COLOR_MAX_INDEX) return nullptr;
  Table& t = table();
  std::lock_guard g(t.lock);
  auto& b = t.brushes[size_t(i)];
  // Brushes are made on first request and kept in the table, so later calls for the same index
  // return the same handle.
  if (!b) {
    b = std::make_shared<win32::gdi::Brush>();
    b->stock = true;
    b->sysColorIndex = i;
    b->log = LOGBRUSH{BS_SOLID, t.colors[size_t(i)], 0};
    win32::gdi::Insert(b);
  }
  return b->handle;
}

std::atomic<void (*)()> g_sysColorsChanged{nullptr};
std::atomic<unsigned> g_sysColorsVersion{0};

BOOL SetSysColors(int n, const INT* idx, const COLORREF* values) {
  if (n < 0 || (n > 0 && (!idx || !values))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    Table& t = table();
    std::lock_guard g(t.lock);
    for (int k = 0; k < n; ++k) {
      // A bad index is skipped, and the remaining pairs still take effect.
      if (idx[k] < 0 || idx[k] > COLOR_MAX_INDEX) continue;
      t.colors[size_t(idx[k])] = values[k];
      // Recolouring the existing brush in place keeps handles that callers already hold valid and
      // current.
      if (auto& b = t.brushes[size_t(idx[k])]) b->log.lbColor = values[k];
    }
    ++g_sysColorsVersion;
  }
  // Called after the lock is released: the mutex is not recursive, so a handler asking for
  // GetSysColor would otherwise deadlock.
  if (auto* changed = g_sysColorsChanged.load()) changed();
  return TRUE;
}

void win32::SetSysColorsChangedHandler(void (*handler)()) { g_sysColorsChanged = handler; }

unsigned win32::SysColorsVersion() { return g_sysColorsVersion.load(std::memory_order_acquire); }

void ResetSysColors() {
  Table& t = table();
  std::lock_guard g(t.lock);
  t.colors = kClassic;
  for (size_t i = 0; i < t.brushes.size(); ++i)
    if (t.brushes[i]) t.brushes[i]->log.lbColor = kClassic[i];
  ++g_sysColorsVersion;
}
