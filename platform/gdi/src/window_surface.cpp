// Backing bitmaps of windows and the device contexts that draw into them.
#include "gdi/window_surface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "gdi_internal.h"

namespace win32::gdi {

// Keeps window pictures in 32-bit bitmaps and makes the device contexts that draw into them.
// AllocatePixels puts large shareable pixel blocks into a memfd and records them in a table keyed
// by address, which FreePixels consults to release each block the right way. ShareSurfacePixels
// finds a bitmap's block in that table and hands out a descriptor, while CopySurfacePixels copies
// a part and needs no shared memory. One lock guards the table.
HBITMAP CreateSurfaceBitmap(int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  auto b = std::make_shared<Bitmap>(width, height, 32, true);
  std::fill(b->px.begin(), b->px.end(), 0xFFFFFFu);
  return Insert(b);
}

bool ResizeSurfaceBitmap(HBITMAP surface, int width, int height) {
  auto b = Lookup<Bitmap>(surface);
  if (!b) return false;
  // The bitmap object stays the same, so its handle remains valid; sizes below 1 are raised to 1
  // as at creation.
  b->Resize(std::max(width, 1), std::max(height, 1), 0xFFFFFFu);
  return true;
}

HDC CreateSurfaceDC(HBITMAP surface, POINT origin, const std::vector<RECT>& visible) {
  auto b = Lookup<Bitmap>(surface);
  if (!b) return nullptr;
  auto dc = std::make_shared<DC>(DcKind::Window);
  dc->bitmap = b;
  dc->origin = origin;
  RegionData v;
  v.rects = visible;
  dc->vis = v;
  return CreateDeviceDC(dc);
}

bool ReleaseSurfaceDC(HDC hdc) {
  auto dc = LookupDC(hdc);
  // Only window DCs are released here; for any other kind the call fails and leaves the DC alone.
  if (!dc || dc->kind != DcKind::Window) return false;
  RemoveObject(hdc);
  return true;
}

bool IsSurfaceDC(HDC hdc) {
  auto obj = std::dynamic_pointer_cast<DC>(LookupHandle(hdc));
  return obj && obj->kind == DcKind::Window;
}

namespace {

// The part r of the bitmap that lies on it; false when none does.
bool ClipToBitmap(const Bitmap& b, const RECT& r, RECT* clipped) {
  *clipped = RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, b.width),
                  std::min<LONG>(r.bottom, b.height)};
  return clipped->left < clipped->right && clipped->top < clipped->bottom;
}

void CopyRows(const Bitmap& b, const RECT& c, std::uint32_t* dest) {
  for (LONG y = c.top; y < c.bottom; ++y) {
    // The source advances by the full bitmap width, while dest receives the rows packed without
    // gaps. The cast comes before the multiplication so that the offset is not computed in int.
    const auto row = b.px.begin() + static_cast<std::ptrdiff_t>(y) * b.width;
    dest = std::copy(row + c.left, row + c.right, dest);
  }
}

std::size_t Area(const RECT& c) {
  return static_cast<std::size_t>(c.right - c.left) * static_cast<std::size_t>(c.bottom - c.top);
}

// Shareable blocks of at least this size go into a memfd: the display server then reads a
// window's picture where it was painted. Smaller ones (menus, tooltips) are copied cheaply.
constexpr std::size_t kShareableBytes = 256 * 1024;

struct SharedBlock {
  int fd = -1;
  std::uint64_t serial = 0;
};
std::mutex& SharedBlocksLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<const void*, SharedBlock>& SharedBlocks() {
  static auto* blocks = new std::map<const void*, SharedBlock>;
  return *blocks;
}

}  // namespace

void* AllocatePixels(std::size_t bytes, bool shareable) {
  if (shareable && bytes >= kShareableBytes) {
    const int fd = memfd_create("veldra-window-pixels", MFD_CLOEXEC);
    // A new memfd has size 0, and touching mapped pages beyond its end would raise SIGBUS, so it
    // is enlarged before mapping.
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) {
        static std::atomic<std::uint64_t> serials{0};
        std::lock_guard g(SharedBlocksLock());
        // The serial is new for each block, so a later block at the same address can be told from
        // the earlier one.
        SharedBlocks()[p] = SharedBlock{fd, ++serials};
        return p;
      }
    }
    if (fd >= 0) close(fd);  // no shared memory to be had: ordinary memory serves
  }
  return ::operator new(bytes);
}

void FreePixels(void* p, std::size_t bytes, bool shareable) {
  // Size and flag must be the ones given to AllocatePixels. Even then the table decides, because a
  // large block may have fallen back to ordinary memory and must go to operator delete.
  if (shareable && bytes >= kShareableBytes) {
    std::unique_lock g(SharedBlocksLock());
    if (auto it = SharedBlocks().find(p); it != SharedBlocks().end()) {
      const int fd = it->second.fd;
      // Removed before munmap: once unmapped, the address may be given to another thread's new
      // block, whose entry would then be the one erased.
      SharedBlocks().erase(it);
      g.unlock();
      munmap(p, bytes);
      close(fd);  // a display server that mapped it keeps its own mapping until it lets go
      return;
    }
  }
  ::operator delete(p);
}

bool CopySurfacePixels(HBITMAP surface, const RECT& r, std::vector<std::uint32_t>* pixels, RECT* copied) {
  auto b = Lookup<Bitmap>(surface);
  RECT c{};
  if (!b || !pixels || !ClipToBitmap(*b, r, &c)) return false;
  pixels->resize(Area(c));
  CopyRows(*b, c, pixels->data());
  if (copied) *copied = c;
  return true;
}

bool ShareSurfacePixels(HBITMAP surface, std::uint64_t known, SharedSurfacePixels* out) {
  auto b = Lookup<Bitmap>(surface);
  if (!b || !out || b->px.empty()) return false;
  std::lock_guard g(SharedBlocksLock());
  auto it = SharedBlocks().find(b->px.data());
  // Blocks in ordinary memory, such as those below kShareableBytes, are not in the table and
  // cannot be shared.
  if (it == SharedBlocks().end()) return false;
  out->serial = it->second.serial;
  out->width = b->width;
  out->height = b->height;
  // A caller that already knows this serial gets -1 and success, as it has the block. Otherwise it
  // receives a duplicate descriptor that it must close, independent of the one FreePixels closes.
  out->fd = it->second.serial == known ? -1 : fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
  return it->second.serial == known || out->fd >= 0;
}

std::vector<RECT> RegionRects(HRGN hrgn) {
  auto r = Lookup<Region>(hrgn);
  return r ? r->data.rects : std::vector<RECT>{};
}

}  // namespace win32::gdi
