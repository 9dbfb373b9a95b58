/*
 * Holds an open fax or stationery document and keeps its pages and drawing objects in step with
 * the file. For paged fax files, opening reads each page's coded data into a list, and
 * ActivatePage decodes just the page being shown. Objects belong to the current page: leaving or
 * saving a modified page paints them into its bitmap, which is coded again and put into the file.
 * Stationery goes through the OLE storage and Serialize instead, and a save then publishes it to
 * the server. currentPage, pageRotations and the page list share zero-based positions, so page
 * insertion and deletion change them together, after the file itself has been changed.
 */
#include "faxdoc/fax_document.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "afxctl.h"
#include "afxgdi_.h"
#include "cheapcvl/format_codes.h"
#include "faxdoc/fax_view.h"
#include "faxdoc/page_bitmaps.h"
#include "faxview/dib.h"
#include "faxview/settings.h"
#include "dba/entries.h"
#include "foundation/fs_operations.h"
#include "foundation/fs_search.h"
#include "richcvl/convert_setup.h"
#include "richcvl/fax_convert.h"
#include "tpxclient/tpx_distrib.h"
#include "uicommon/message_box.h"
#include "uicommon/document_types.h"
#include "uicommon/temp_files.h"
#include "win32/file_system.h"
#include "win32/scoped_gdi.h"
#include "win32/path_map.h"
#include "win32/utf.h"

IMPLEMENT_DYNCREATE(CFaxDoc, COleServerDoc)

namespace {

bool IsPagedKind(std::uint32_t kind) {
  return kind == CVL_MSK_FG3 || kind == CVL_MSK_FG4 || kind == CVL_MSK_TG3 || kind == CVL_MSK_TG4;
}

bool IsFaxKindForSize(std::uint32_t kind) { return IsPagedKind(kind) || kind == CVL_MSK_TIF_MUL; }

// The resolution a written page is given: normal G3 pages 100, else by the page's width.
int WriteResolution(short coding, int width) {
  // Both limits are inclusive: a width of 1728 gives 200, 1729 to 2592 gives 300, and 2593 or more
  // gives 400.
  if (coding == CVL_COD_G3_NORMAL || coding == CVL_COD_G3_NORMAL_REV) return 100;
  return width <= 1728 ? 200 : width <= 2592 ? 300 : 400;
}

// The page count of an NFF fax file: the 16-bit number at offset 8 of its 54-byte header.
int NffPageCount(const std::string& path) {
  // The number is stored low byte first: bytes 2 and 1 at offsets 8 and 9 give 2 + 1 * 256 = 258.
  // A file shorter than the header counts as having no pages, so the document opens empty instead
  // of failing.
  std::ifstream in(path, std::ios::binary);
  unsigned char head[54];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return 0;
  return head[8] | (head[9] << 8);
}

// The file system's form of a document path; empty when it cannot be mapped.
std::string NativePath(LPCWSTR path) {
  std::string native;
  if (!path || !win32::MapPath(path, native)) native.clear();
  return native;
}

// The header is copied out because the block is plain bytes with no promise of alignment. The
// height is taken without its sign, since a negative height in a bitmap header only marks top-down
// rows.
SIZE BlockSize(const BYTE* block) {
  if (!block) return {0, 0};
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  return {h.biWidth, std::abs(h.biHeight)};
}

// The conversions a document holds ready while it lives: fax pages decoded into bitmaps and
// bitmaps coded back into fax pages.
constexpr int kDocumentConversions[][2] = {
    {CVL_FRM_FG3, CVL_FRM_BMP}, {CVL_FRM_FG4, CVL_FRM_BMP}, {CVL_FRM_BMP, CVL_FRM_FG3}, {CVL_FRM_BMP, CVL_FRM_FG4}};

// The item that stands for the document when it is embedded: the current page at full size.
class CFaxServerItem : public COleServerItem {
 public:
  explicit CFaxServerItem(CFaxDoc* doc) : COleServerItem(doc, TRUE) {}
  // Passing no view to Draw keeps selection handles out of the container's picture. A page that
  // cannot be painted is not reported here, because Draw still paints the objects.
  BOOL OnDraw(CDC* dc, CSize& size) override {
    auto* doc = static_cast<CFaxDoc*>(GetDocument());
    const SIZE s = doc->GetPageSize();
    size = CSize(s.cx, s.cy);
    doc->Draw(dc, nullptr);
    return TRUE;
  }
};

}  // namespace

CFaxDoc::CFaxDoc() : objects(10), pages(10) {
  // The program stays alive while a document lives, also one its embedding container holds.
  AfxOleLockApp();
  // Bit i of preparedConversions_ records that pair i was prepared. If only the second pair fails,
  // the mask is 1 + 4 + 8 = 13, and the destructor releases pairs 0, 2 and 3, so preparing and
  // releasing stay balanced.
  for (size_t i = 0; i < std::size(kDocumentConversions); ++i) {
    const auto& pair = kDocumentConversions[i];
    if (const int rc = cvl_PrepareConversion(pair[0], pair[1]))
      log_.error("preparing conversion %d -> %d failed: %d", pair[0], pair[1], rc);
    else
      preparedConversions_ |= 1u << i;
  }
  Reset();
}

CFaxDoc::~CFaxDoc() {
  log_.debug("~CFaxDoc");
  DeleteObjects();
  DeletePages();
  for (size_t i = 0; i < std::size(kDocumentConversions); ++i)
    if (preparedConversions_ & (1u << i)) cvl_ReleaseConversion(kDocumentConversions[i][0], kDocumentConversions[i][1]);
  // The unlock comes after the clean-up because giving up the last lock may let the program shut
  // down.
  AfxOleUnlockApp();
  log_.debug("~CFaxDoc End");
}

void CFaxDoc::OnCloseDocument() {
  log_.debug("OnCloseDocument");
  COleServerDoc::OnCloseDocument();
}

void CFaxDoc::DeletePages() {
  while (!pages.IsEmpty()) delete pages.RemoveHead();
  pageRotations.RemoveAll();
}

// Returns the object to the state before any file is known, including the kind. DeleteContents is
// the milder form and leaves format and hasContent alone.
void CFaxDoc::Reset() {
  format = kFaxKindUnknown;
  pageCount = 0;
  currentPage = 0;
  view = nullptr;
  fieldsMenuFilled = false;
  hasContent = true;
  bigEndianTiff = false;
  DeleteObjects();
  DeletePages();
  SetModifiedFlag(FALSE);
}

// The framework calls this from its own OnNewDocument and OnOpenDocument, by which time
// DoOpenDocument has already settled the kind. Clearing format here would therefore make the
// opening code lose track of what it is reading.
void CFaxDoc::DeleteContents() {
  DeleteObjects();
  DeletePages();
  pageCount = 0;
  currentPage = 0;
  COleServerDoc::DeleteContents();
}

COleServerItem* CFaxDoc::OnGetEmbeddedItem() { return new CFaxServerItem(this); }

// The items are updated first so that the container can fetch the final picture before in-place
// editing ends.
void CFaxDoc::OnDeactivateUI(BOOL undoable) {
  UpdateAllItems(nullptr);
  COleServerDoc::OnDeactivateUI(undoable);
}

BOOL CFaxDoc::IsFaxFile() const { return IsPagedKind(format); }

std::string CFaxDoc::NarrowPath() const { return NativePath(GetPathName().GetString()); }

BOOL CFaxDoc::OnNewDocument() {
  log_.debug("OnNewDocument");
  if (format == kFaxKindStationery) {
    GetFields();
    EnableCompoundFile(TRUE);
  }
  return COleServerDoc::OnNewDocument();
}

// The file counts as writable only when its attributes can be read and lack the read-only flag; a
// failed open or a failed query leaves writable false.
BOOL CFaxDoc::OnOpenDocument(LPCWSTR path) {
  const BOOL ok = DoOpenDocument(path);
  writable = false;
  if (ok) {
    const DWORD attributes = GetFileAttributesW(path);
    writable = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
  }
  return ok;
}

BOOL CFaxDoc::DoOpenDocument(LPCWSTR path) {
  log_.debug("DoOpenDocument %s", path ? win32::Utf16ToUtf8(path).c_str() : "");
  hasContent = true;
  // A kind set beforehand is kept, so the file is examined only when the kind is unknown or the
  // document is embedded. A negative type becomes the unknown kind, which falls through to the OLE
  // storage branch below.
  if ((IsEmbedded() && path) || format == kFaxKindUnknown) {
    const int type = path ? GetDocumentType(path) : kDocCannotOpen;
    format = type < 0 ? kFaxKindUnknown : static_cast<std::uint32_t>(type);
  }
  if (IsPagedKind(format)) {
    // This must run before the pages are read, because the base class empties the document through
    // DeleteContents and would delete pages already in the list. The path is set next, since
    // NarrowPath and ReadPageInfo take the file from it.
    if (!COleServerDoc::OnNewDocument()) return FALSE;
    log_.debug("DoOpenDocument 1");
    SetPathName(path, TRUE);
    const std::string file = NarrowPath();
    if (format == CVL_MSK_FG3 || format == CVL_MSK_FG4) {
      pageCount = NffPageCount(file);
      bigEndianTiff = false;
    } else {
      pageCount = tif_CountPages(file.c_str(), &bigEndianTiff);
    }
    pageCount = std::max(pageCount, 0);
    log_.debug("DoOpenDocument 2, Pagecount %d", pageCount);
    pageRotations.SetSize(pageCount);
    // -1 means that no rotation has been recorded for the page yet; ActivatePage then decides from
    // the view's present rotation.
    for (int i = 0; i < pageCount; ++i) pageRotations[i] = -1;
    for (int n = 1; n <= pageCount; ++n) {
      auto* page = new CDrawBitmap;
      page->document = this;
      if (!ReadPageInfo(n, *page, static_cast<UINT>(n - 1))) {
        delete page;
        continue;
      }
      log_.debug("GetFaxData page %d, size %d,%d", n, static_cast<int>(page->Size().cx), static_cast<int>(page->Size().cy));
      pages.AddTail(page);
      // The first page's coding and resolution become those of the document, and InsertPage gives
      // them to new pages.
      if (n == 1) {
        coding = page->Coding();
        resolution = page->Resolution();
      }
    }
    currentPage = 0;
    ActivatePage();
    SetModifiedFlag(FALSE);
    log_.debug("DoOpenDocument End");
    return TRUE;
  }
  if (format == kFaxKindOldCover) {
    log_.debug("CFaxDoc::OnOpenDocument Cover");
    if (!COleServerDoc::OnNewDocument()) return FALSE;
    SetModifiedFlag(FALSE);
    SetPathName(path, TRUE);
    return TRUE;
  }
  if (format == kFaxKindOldLogo) {
    log_.debug("CFaxDoc::OnOpenDocument Logo");
    if (!COleServerDoc::OnNewDocument()) SetPathName(path, TRUE);
    return FALSE;
  }
  log_.debug("OnOpenDocument OleServerDoc %s", win32::Utf16ToUtf8(path ? path : u"").c_str());
  GetFields();
  // The base class chooses between a compound file and a plain archive by this flag, so it has to
  // be set before the file is opened.
  EnableCompoundFile(TRUE);
  const BOOL read = COleServerDoc::OnOpenDocument(path);
  if (read) SetPathName(path, TRUE);
  hasContent = read != FALSE;
  return read;
}

// Page numbers passed to tif_GetPageInfo start at 1, while index is the zero-based position kept
// in the page. SetPageData drops the decoded bitmaps, so the page needs LoadImage again before its
// image can be used. On failure the bitmap object is left untouched.
bool CFaxDoc::ReadPageInfo(int page, CDrawBitmap& bitmap, UINT index) {
  FaxCodedPage info;
  if (tif_GetPageInfo(NarrowPath().c_str(), format, page, info) != 0) return false;
  bitmap.SetPageData({info.width, info.height}, static_cast<short>(info.coding), index, info.data.data(),
                     static_cast<UINT>(info.data.size()), static_cast<UINT>(info.resolution), info.rowsPerStrip,
                     info.stripCount);
  return true;
}

// The order of pages, objects and then the base class's items is the stored layout. Reading and
// writing both pass through here, so changing the order would make existing files unreadable.
void CFaxDoc::Serialize(CArchive& ar) {
  pages.Serialize(ar);
  objects.Serialize(ar);
  COleServerDoc::Serialize(ar);
}

// The cached pointer is only compared with the views still attached and is not followed until it
// is found among them, so a view that has been destroyed is never used. Otherwise the first
// CFaxView in the list becomes the cached one, or null when there is none.
CFaxView* CFaxDoc::GetView() {
  // The cached view is used while the document still shows it.
  POSITION pos = GetFirstViewPosition();
  CFaxView* first = nullptr;
  while (pos) {
    CView* v = GetNextView(pos);
    if (v == view && view) return view;
    if (!first) first = DYNAMIC_DOWNCAST(CFaxView, v);
  }
  view = first;
  return view;
}

int CFaxDoc::ViewRotation() {
  const CFaxView* v = GetView();
  return v ? v->rotation : 0;
}

// The position is found by counting non-null entries, so an empty list or a currentPage beyond its
// end gives null, which callers must check.
CDrawBitmap* CFaxDoc::GetCurrentPageBitmap() const {
  int index = 0;
  for (POSITION pos = pages.GetHeadPosition(); pos;) {
    CDrawBitmap* page = pages.GetNext(pos);
    if (!page) continue;
    if (index++ == currentPage) return page;
  }
  return nullptr;
}

// Without content the size is zero. The paper size serves as the default, and a fax page replaces
// it with its decoded image's size at 100, or with the size from its page data while no image is
// decoded.
SIZE CFaxDoc::GetPageSize() {
  if (!hasContent) return pageSize = {0, 0};
  pageSize = GetViewerSettings().nPaperFormat == 1 ? SIZE{1653, 2300} : SIZE{1700, 2200};
  if (IsFaxKindForSize(format)) {
    if (CDrawBitmap* page = GetCurrentPageBitmap()) pageSize = page->Image() ? page->GetSizeAtScale(100) : page->Size();
  }
  return pageSize;
}

bool CFaxDoc::Draw(CDC* dc, CFaxView* shown) {
  bool painted = true;
  if (CDrawBitmap* page = GetCurrentPageBitmap()) {
    try {
      page->Paint(dc);
    } catch (const CDrawBitmap::CException& e) {
      log_.error("CDrawBitmap::CException %s", e.what());
      painted = false;  // the objects are painted all the same
    }
  }
  DrawObjects(dc, shown);
  return painted;
}

void CFaxDoc::DrawObjects(CDC* dc, CFaxView* shown) {
  const HDC hdc = CDC::SafeHdcOf(dc);
  // Handles are drawn only for an editable view and not on a printer. SavePage and the embedded
  // item pass no view, which keeps handles out of saved pages and container pictures.
  const bool handles = shown && shown->editable && hdc && GetDeviceCaps(hdc, TECHNOLOGY) != DT_RASPRINTER;
  for (POSITION pos = objects.GetHeadPosition(); pos;) {
    CFaxObj* o = objects.GetNext(pos);
    o->Paint(dc);
    if (handles && shown->IsSelected(o)) o->PaintSelection(dc, 1);
  }
}

void CFaxDoc::AddObject(CFaxObj* object) {
  objects.AddTail(object);
  object->document = this;
  SetModifiedFlag();
}

// The object is only unlinked, not destroyed, so the caller still has it to dispose of or put
// back. All fax views drop it from their selections, and an object that is not in the list changes
// nothing.
void CFaxDoc::RemoveObject(CFaxObj* object) {
  POSITION at = objects.Find(object);
  if (!at) return;
  objects.RemoveAt(at);
  SetModifiedFlag();
  for (POSITION pos = GetFirstViewPosition(); pos;)
    if (CFaxView* v = DYNAMIC_DOWNCAST(CFaxView, GetNextView(pos))) v->Deselect(object);
}

// The list is painted from head to tail, so searching from the tail finds the topmost object
// first. The point is tested as a rectangle one pixel wide and high.
CFaxObj* CFaxDoc::ObjectAtPoint(POINT p) const {
  const RECT r{p.x, p.y, p.x + 1, p.y + 1};
  for (POSITION pos = objects.GetTailPosition(); pos;) {
    CFaxObj* o = objects.GetPrev(pos);
    if (o->IntersectsRect(r)) return o;
  }
  return nullptr;
}

// Selections are cleared before the objects go, as the views would otherwise keep pointers to
// destroyed objects.
void CFaxDoc::DeleteObjects() {
  for (POSITION pos = GetFirstViewPosition(); pos;)
    if (CFaxView* v = DYNAMIC_DOWNCAST(CFaxView, GetNextView(pos))) v->ClearSelection();
  while (!objects.IsEmpty()) objects.RemoveHead()->Destroy();
}

// A recorded rotation is given back to the view. Without one, a quarter turn is reset but 0 and
// 180 carry over: a view at 90 goes to 0, while one at 180 stays there. Freeing the images of the
// other pages then keeps at most one page decoded, which matters for long faxes.
void CFaxDoc::ActivatePage() {
  if (CFaxView* v = GetView()) {
    const int recorded = currentPage < pageRotations.GetSize() ? pageRotations[currentPage] : -1;
    if (recorded >= 0) v->rotation = recorded;
    else if (v->rotation == 90 || v->rotation == 270) v->rotation = 0;
  }
  CDrawBitmap* shown = GetCurrentPageBitmap();
  if (shown) shown->LoadImage();
  for (POSITION pos = pages.GetHeadPosition(); pos;) {
    CDrawBitmap* page = pages.GetNext(pos);
    if (page && page != shown) page->FreeImage();
  }
}

// The order matters: SavePage paints the objects into the page named by currentPage, so it runs
// before they are deleted and before the index moves. The rotation is likewise recorded under the
// old index. An index out of range or equal to the current one does nothing, so the Go methods
// need no checks of their own.
void CFaxDoc::LeavePageFor(int index) {
  if (index == currentPage || index < 0 || index >= pageCount) return;
  if (IsModified()) {
    SavePage(GetPathName());
    SetModifiedFlag(FALSE);
  }
  DeleteObjects();
  if (currentPage < pageRotations.GetSize()) pageRotations[currentPage] = ViewRotation();
  currentPage = index;
  ActivatePage();
}

void CFaxDoc::GoFirstPage() { LeavePageFor(0); }
void CFaxDoc::GoPreviousPage() { LeavePageFor(currentPage - 1); }
void CFaxDoc::GoNextPage() { LeavePageFor(currentPage + 1); }
void CFaxDoc::GoLastPage() { LeavePageFor(pageCount - 1); }

// Paints the objects over the current page's image and writes the result through a temporary file,
// which replaces the target only once the conversion has succeeded. An empty path counts as
// success with nothing written.
bool CFaxDoc::SavePage(LPCWSTR path) {
  if (!path || !*path) return true;
  const bool sameFile = GetPathName() == path;
  CDrawBitmap* page = GetCurrentPageBitmap();
  if (!page || page->LoadImage() != 0 || !page->Image()) return false;
  // Brings the rotation into 0 to 359, negative values included: -90 becomes (-90 + 360) % 360 =
  // 270.
  const int angle = ((ViewRotation() % 360) + 360) % 360;
  const SIZE size = BlockSize(page->Image());
  if (size.cx <= 0 || size.cy <= 0) return false;
  const bool quarter = angle == 90 || angle == 270;
  // The objects are drawn as the view shows them, so a quarter turn swaps the sides: a 1728 x 2200
  // image shown at 90 needs a surface of 2200 x 1728.
  const SIZE surfaceSize = quarter ? SIZE{size.cy, size.cx} : size;

  // The surface: a bottom-up one-bit section with the image's colour table.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  // Copies the header together with the two colours that follow it, which a one-bit image has. The
  // size fields are then replaced; a positive height makes the rows bottom-up, and a zero
  // biSizeImage is allowed for uncompressed bitmaps.
  std::memcpy(&info, page->Image(), sizeof info);
  info.header.biWidth = surfaceSize.cx;
  info.header.biHeight = surfaceSize.cy;
  info.header.biSizeImage = 0;
  const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
  void* bits = nullptr;
  const win32::ScopedGdiObject surface(
      CreateDIBSection(dc.get(), reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dc.get() || !surface.get() || !bits) return false;
  {
    const win32::ScopedSelectObject selected(dc.get(), surface.get());
    CFaxView* v = GetView();
    const double zoom = v ? v->zoomPercent : 100;
    // The view's zoom is held at 100 while the objects are painted, so that they land on the
    // surface's own pixels, and is put back afterwards.
    if (v) v->zoomPercent = 100.0;
    CDC wrapper;
    wrapper.Attach(dc.get());
    // GDI may batch its drawing, so it is flushed before the section's bits are touched directly,
    // and again before they are read back below.
    GdiFlush();
    if (angle == 0) {
      // Upright at full size the page is its own image: the surface has the image's layout.
      std::memcpy(bits, DibBits(page->Image()), DibStride(page->Image()) * static_cast<size_t>(size.cy));
    } else {
      // The page as the view shows it, turned pixel for pixel into the surface's exact size.
      TurnMonoBits(DibBits(page->Image()), size.cx, size.cy, static_cast<BYTE*>(bits), angle);
    }
    DrawObjects(&wrapper, nullptr);
    // The device context belongs to the scoped handle. Without the detach, the wrapper's
    // destructor would delete it as well.
    wrapper.Detach();
    if (v) v->zoomPercent = zoom;
  }
  GdiFlush();
  // For a quarter turn the new bitmap starts with the upright size and no source bits, and is
  // filled by turning the surface back: a page shown at 90 is turned by a further 270.
  BYTE* drawn = quarter ? CreateMonoDib(size.cx, size.cy, nullptr)
                        : CreateMonoDib(surfaceSize.cx, surfaceSize.cy, static_cast<const BYTE*>(bits));
  if (!drawn) return false;
  // A page shown turned by a quarter is stored upright, as the file has it.
  if (quarter) TurnMonoBits(static_cast<const BYTE*>(bits), surfaceSize.cx, surfaceSize.cy, DibBits(drawn), 360 - angle);
  const SIZE written = BlockSize(drawn);

  // Operation 1 is used here to write a page in place, 3 in DeletePage and 4 in InsertPage. The
  // page number in this record starts at 0, unlike the one given to tif_GetPageInfo.
  TIF_PAGEOP op;
  op.operation = 1;
  op.page = currentPage;
  op.lastPage = pageCount;
  op.data = DibBits(drawn);
  op.width = written.cx;
  op.height = written.cy;
  op.coding = static_cast<std::uint16_t>(page->Coding());
  op.resolution = WriteResolution(page->Coding(), written.cx);
  const CString temp = CreateTempFileNameEx(nullptr, u"fax");
  if (temp.IsEmpty()) {
    FreeDib(drawn);
    return false;
  }
  const std::string tempPath = NativePath(temp.GetString());
  CVL_FILELIST sources = {cvl_MakeFileSpec(NarrowPath().c_str(), "", format)};
  CVL_FILELIST targets = {cvl_MakeFileSpec(tempPath.c_str(), "", format)};
  const int rc = tif_Convert(sources, targets, nullptr, format, nullptr, &op, false);
  FreeDib(drawn);
  page->FreeImage();
  if (rc != 0 || targets.size() != 1) {
    Vo::FsRemove(tempPath.c_str());
    return false;
  }
  if (sameFile) {
    if (!Vo::FsMoveFile(tempPath.c_str(), NarrowPath().c_str())) return false;
    // The coded data is read again so that the page in memory includes the objects just written.
    // After saving to another file it is not reread, because the document's own file has not
    // changed.
    ReadPageInfo(currentPage + 1, *page, static_cast<UINT>(currentPage));
  } else if (!Vo::FsMoveFile(tempPath.c_str(), NativePath(path).c_str())) {
    return false;
  }
  return true;
}

// The source file is deleted whether or not the copy succeeds, so the result is the only sign of
// what happened.
bool CFaxDoc::ReplaceFileBy(const std::string& from) {
  const bool ok = Vo::FsCopyFile(from.c_str(), NarrowPath().c_str(), false);
  Vo::FsDeleteFiles(from.c_str());
  return ok;
}

bool CFaxDoc::InsertPage(int index) {
  if (!CanChangePages() || index < 0 || index > pageCount) return false;
  if (IsModified()) {
    SavePage(GetPathName());
    SetModifiedFlag(FALSE);
  }
  DeleteObjects();

  // The size grows with the document's resolution: at 300 the width is 300 * 1728 / 200 = 2592 and
  // a height of 2300 becomes 3450. Each side is then raised to at least that of the current page.
  SIZE size{1728, GetViewerSettings().nPaperFormat == 1 ? 2300 : 2200};
  if (resolution > 200) {
    size.cx = static_cast<LONG>(resolution * 1728 / 200);
    size.cy = static_cast<LONG>(size.cy * static_cast<LONG>(resolution) / 200);
  }
  const SIZE current = GetPageSize();
  size = {std::max(size.cx, current.cx), std::max(size.cy, current.cy)};

  auto* page = new CDrawBitmap(size, coding, static_cast<UINT>(index), resolution);
  page->document = this;
  if (index == 0) pages.AddHead(page);
  else if (index >= pages.GetCount()) pages.AddTail(page);
  else pages.InsertBefore(pages.FindIndex(index), page);

  TIF_PAGEOP op;
  op.operation = 4;
  op.page = index;
  op.data = DibBits(page->Image());
  op.width = size.cx;
  op.height = size.cy;
  op.coding = static_cast<std::uint16_t>(coding);
  op.resolution = static_cast<std::int32_t>(resolution);
  // The changed file is written beside the document and copied over it only on success. The
  // counter gives each operation of this document its own name: a document "a.tif" with the
  // counter at 3 uses "a.tif3.tif".
  const std::string copyPath = NarrowPath() + std::to_string(++pageOpCounter_) + ".tif";
  CVL_FILELIST sources = {cvl_MakeFileSpec(NarrowPath().c_str(), "", format)};
  CVL_FILELIST targets = {cvl_MakeFileSpec(copyPath.c_str(), "", format)};
  if (tif_Convert(sources, targets, nullptr, format, nullptr, &op, false) != 0 || !ReplaceFileBy(copyPath)) {
    Vo::FsDeleteFiles(copyPath.c_str());
    // The file has no such page: neither has the list.
    if (POSITION at = pages.Find(page)) pages.RemoveAt(at);
    delete page;
    ActivatePage();
    return false;
  }
  ++pageCount;
  // Inserting the entry moves the rotations of the later pages along with them. The page is then
  // reread from the file, which swaps its white image for the coded data that ActivatePage
  // decodes.
  pageRotations.InsertAt(index, -1);
  ReadPageInfo(index + 1, *page, static_cast<UINT>(index));
  currentPage = index;
  ActivatePage();
  return true;
}

bool CFaxDoc::DeletePage(int index) {
  if (!CanChangePages() || index < 0 || index >= pageCount) return false;
  if (index == currentPage) DeleteObjects();
  TIF_PAGEOP op;
  op.operation = 3;
  op.page = index;
  const std::string copyPath = NarrowPath() + std::to_string(++pageOpCounter_) + ".tmp";
  CVL_FILELIST sources = {cvl_MakeFileSpec(NarrowPath().c_str(), "", format)};
  CVL_FILELIST targets = {cvl_MakeFileSpec(copyPath.c_str(), "", format)};
  if (tif_Convert(sources, targets, nullptr, format, nullptr, &op, false) != 0 || !ReplaceFileBy(copyPath)) {
    Vo::FsDeleteFiles(copyPath.c_str());
    return false;
  }
  if (POSITION at = pages.FindIndex(index)) {
    delete pages.GetAt(at);
    pages.RemoveAt(at);
  }
  if (index < pageRotations.GetSize()) pageRotations.RemoveAt(index);
  const int oldCount = pageCount--;
  // Keeps the index within the pages that are left: deleting the last of three pages while it is
  // shown gives min(2, 1) = 1. Deleting the only page gives max(0, -1) = 0.
  currentPage = std::max(0, std::min(currentPage, oldCount - 2));
  ActivatePage();
  return true;
}

namespace {

// The rows of the directory's field class, one per entry: the class value is the field name (its
// first three characters give the group), the key name the reserved length, the value the
// caption; entries whose name has "BMP" as its fifth to seventh character are pictures, not
// fields. False when the class has no entry at all.
bool ReadDirectoryFields(const char* className, std::vector<_tagFIELD>& rows) {
  char classValue[dba::kClassValueSize] = {};
  char keyName[dba::kKeyNameSize] = {};
  char value[dba::kValueSize] = {};
  T_CORREL record;
  bool any = false;
  // The directory steps through the class in key order; the bound stops a directory that would
  // answer the same entry again.
  for (int n = 0; n < CFaxDoc::kMaxDirectoryFields; ++n) {
    // classValue and keyName carry the position from one call to the next, so an unchanged pair
    // means the directory did not advance. The line break between them keeps pairs such as "AB"
    // with "C" and "A" with "BC" apart.
    const std::string before = std::string(classValue) + '\n' + keyName;
    if (!DBA_DCorrelNextClassEntryA(nullptr, className, classValue, keyName, value, &record, 1)) break;
    if (std::string(classValue) + '\n' + keyName == before) break;
    any = true;
    const std::string name = classValue;
    // A name such as "DBO_BMP1" is skipped here, but any is already set. A class holding only
    // pictures thus still counts as found and does not make GetFields fall back to the other
    // class.
    if (name.size() >= 7 && name.compare(4, 3, "BMP") == 0) continue;
    _tagFIELD row{};
    row.length = std::atoi(keyName);
    row.group = name.compare(0, 3, "DBO") == 0 ? 1 : name.compare(0, 3, "DBR") == 0 ? 2 : 3;
    std::snprintf(row.name, sizeof row.name, "%s", name.c_str());
    std::snprintf(row.caption, sizeof row.caption, "%s", value);
    rows.push_back(row);
  }
  return any;
}

}  // namespace

// Fills the list once; later calls return at once. Directory fields come first and the built-in
// ones after them, and a field's position in the list also determines its menu command in
// FillFieldsMenu.
void CFaxDoc::GetFields() {
  if (fields.GetSize() > 0) return;
  log_.debug("GetFields");
  CString language;
  if (!language.LoadString(801)) language = u"FC_ENGLISH";
  std::vector<_tagFIELD> rows;
  if (!ReadDirectoryFields(win32::Utf16ToUtf8(language.GetString()).c_str(), rows)) {
    rows.clear();
    ReadDirectoryFields("FAXCOVER", rows);
  }
  for (const _tagFIELD& row : rows) fields.Add(row);
  struct BuiltIn {
    const char* name;
    int length;
    UINT caption;
    const char* english;
  };
  static constexpr BuiltIn kBuiltIn[] = {
      {"DATE_SHORT", 22, 4400, "Date"},           {"DATE", 22, 4512, "Date (long)"},
      {"TIME_SHORT", 15, 4401, "Send Time"},      {"TIME", 15, 4513, "Send Time (long)"},
      {"PAGES", 8, 4402, "Number of pages"},      {"PAGENUMBER", 8, 4403, "Current page"},
      {"FAXTEXT", 256, 1204, "Additional Fax Text"},
  };
  for (const BuiltIn& b : kBuiltIn) {
    _tagFIELD f{};
    f.length = b.length;
    f.group = 0;
    std::snprintf(f.name, sizeof f.name, "%s", b.name);
    CString caption;
    const std::string text = caption.LoadString(b.caption) ? win32::Utf16ToUtf8(caption.GetString()) : b.english;
    std::snprintf(f.caption, sizeof f.caption, "%s", text.c_str());
    fields.Add(f);
  }
}

void CFaxDoc::FillFieldsMenu(HMENU menu, BOOL force) {
  if (fieldsMenuFilled && !force) return;
  HMENU originator = GetSubMenu(menu, 0), recipient = GetSubMenu(menu, 1);
  if (!menu || !originator || !recipient) return;
  // Each sub-menu holds one place-holder item until it is filled.
  DeleteMenu(originator, 0, MF_BYPOSITION);
  DeleteMenu(recipient, 0, MF_BYPOSITION);
  fieldCaptions_.clear();
  // The menu items keep pointers into these strings, so the vector must not grow while they are
  // added: moving the strings would leave earlier items pointing at freed memory. For the same
  // reason fieldCaptions_ has to live as long as the menu.
  fieldCaptions_.reserve(static_cast<size_t>(fields.GetSize()));
  for (INT_PTR i = 0; i < fields.GetSize(); ++i) {
    const _tagFIELD& f = fields[i];
    fieldCaptions_.push_back(win32::Utf8ToUtf16(f.caption));
    // Groups 1 and 2 go to the two sub-menus; the built-in fields (0) and the remaining directory
    // fields (3) go to the menu itself.
    const HMENU target = f.group == 1 ? originator : f.group == 2 ? recipient : menu;
    // Owner-drawn: the item data is the caption the menu draws.
    AppendMenuW(target, MF_OWNERDRAW, static_cast<UINT_PTR>(kFirstFieldCommand + i),
                reinterpret_cast<LPCWSTR>(fieldCaptions_.back().c_str()));
  }
  // A forced fill leaves the flag as it was, so it does not stop a later ordinary call from
  // filling its own menu.
  if (!force) fieldsMenuFilled = true;
}

// ---- Saving

namespace {

constexpr char kStationeryFolder[] = "/userdata/Zovaderoriviza/Stationaries/Fax/";

bool EndsWithTif(const CString& name) {
  const int n = name.GetLength();
  if (n < 4) return false;
  CString tail = name.Right(4);
  tail.MakeLower();
  return tail == u".tif";
}

bool HasQuoteOrControl(const std::string& s) {
  // The bytes are read as unsigned so that those of non-ASCII characters, 0x80 and up, are not
  // taken for negative values and refused as control characters.
  for (const unsigned char c : s)
    if (c == '"' || c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

void CFaxDoc::ShowSaveMessage(UINT textId) {
  CFaxView* v = GetView();
  ShowMessageBoxId(v ? v->GetSafeHwnd() : nullptr, textId, 11002, MB_OK);
}

// The result tells the framework whether closing may go on: Cancel stops it, No drops the changes,
// and Yes lets it continue only if the save succeeds.
BOOL CFaxDoc::SaveModified() {
  if (!IsModified()) return TRUE;
  CFaxView* v = GetView();
  CWnd* frame = v ? v->GetParentFrame() : nullptr;
  switch (ShowMessageBoxId(frame ? frame->GetSafeHwnd() : nullptr, 11001, 11004, MB_YESNOCANCEL)) {
    case IDCANCEL: return FALSE;
    case IDNO: return TRUE;
    default: break;
  }
  if (isStationery) return DoSave(nullptr, FALSE);
  return DoFileSave();
}

// A fax file saved under a name ending in .tif is moved aside, converted and written back under
// that name as the TIFF kind of the same coding. The document's own kind changes only with
// adoptFormat, which DoSave sets when the document takes the new name; a plain copy must leave it
// alone.
void CFaxDoc::ConvertSavedFaxToTiff(const CString& name, bool adoptFormat) {
  if ((format != CVL_MSK_FG3 && format != CVL_MSK_FG4) || !EndsWithTif(name)) return;
  const std::string target = NativePath(name);
  const std::string moved = target + std::to_string(static_cast<unsigned>(std::rand()));
  if (!Vo::FsMoveFile(target.c_str(), moved.c_str())) return;
  const std::uint32_t tiff = format == CVL_MSK_FG3 ? CVL_MSK_TG3 : CVL_MSK_TG4;
  if (cvl_ConvertFile(moved.c_str(), format, target.c_str(), tiff, nullptr) != 0) {
    // The fax file goes back under the name, in place of what the failed conversion left.
    Vo::FsRemove(target.c_str());
    Vo::FsMoveFile(moved.c_str(), target.c_str());
    return;
  }
  Vo::FsRemove(moved.c_str());
  const int detected = GetDocumentType(name);
  if (adoptFormat && detected > 0) format = static_cast<std::uint32_t>(detected);
}

BOOL CFaxDoc::DoSave(LPCWSTR path, BOOL replace) {
  log_.debug("DoSave %s", path ? win32::Utf16ToUtf8(path).c_str() : "");
  if (!path || !*path) return COleServerDoc::DoSave(path, replace);
  const CString name(path);
  // This is worked out before SetPathName below, which would make the two names equal and have a
  // save under a new name treated as a save in place.
  const bool newName = name != GetPathName();
  BeginWaitCursor();
  const BOOL saved = OnSaveDocument(name);
  EndWaitCursor();
  if (!saved) return FALSE;
  ConvertSavedFaxToTiff(name, replace != FALSE);
  if (replace) {
    SetPathName(name, FALSE);
    if (isStationery && !remoteFileName.empty()) SetTitle(CString(win32::Utf8ToUtf16(remoteFileName).c_str()));
  }
  if (!newName && IsFaxFile()) {
    // The objects are part of the page image now.
    DeleteObjects();
    if (CFaxView* v = GetView(); v && v->GetSafeHwnd()) v->Invalidate(FALSE);
  }
  return TRUE;
}

// Takes one of three ways: an unmodified document going to another name is copied byte for byte, a
// fax file has its current page written by SavePage, and other kinds go through the OLE storage.
// Stationery is published after that last way, so when publishing fails the local file has already
// been written.
BOOL CFaxDoc::OnSaveDocument(LPCWSTR path) {
  const CString target(path ? path : u"");
  if (!IsModified() && target.CompareNoCase(GetPathName()) != 0) {
    // Unchanged: a byte copy of the file.
    if (Vo::FsCopyFile(NarrowPath().c_str(), NativePath(path).c_str(), false)) return TRUE;
    ShowSaveMessage(11000);
    return FALSE;
  }
  if (IsFaxFile() && path) {
    if (!IsModified()) return TRUE;
    if (!SavePage(path)) {
      ShowSaveMessage(11000);
      return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
  }
  if (!COleServerDoc::OnSaveDocument(path)) {
    ShowSaveMessage(11000);
    return FALSE;
  }
  if (!isStationery) return TRUE;
  if (const UINT failed = PublishStationery(path)) {
    ShowSaveMessage(failed);
    return FALSE;
  }
  return TRUE;
}

// Saving can change the document's path and clear its modified flag, so both are noted first and
// put back. The document stays attached to its own file, and its unsaved changes are still asked
// about on closing.
BOOL CFaxDoc::SaveCopyAs(LPCWSTR path) {
  const BOOL modified = IsModified();
  const CString own = GetPathName();
  const BOOL saved = DoSave(path, FALSE);
  if (!own.IsEmpty()) SetPathName(own, TRUE);
  SetModifiedFlag(modified);
  return saved;
}

// The folder must match exactly at the start, and the rest must be a plain file name. Only the
// last extension is cut: "Letter.v2.lgo" gives "Letter.v2", a name without a dot is kept whole,
// and ".lgo" leaves nothing and is refused.
bool CFaxDoc::StationeryBaseName(const std::string& serverPath, std::string& base) {
  base.clear();
  const std::string folder = kStationeryFolder;
  if (serverPath.compare(0, folder.size(), folder) != 0) return false;
  const std::string name = serverPath.substr(folder.size());
  if (!tpx::distrib::IsPlainFileName(name) || HasQuoteOrControl(name)) return false;
  base = name.substr(0, name.rfind('.'));
  return !base.empty();
}

// Gives nine paths for a base name: a .dcx and an .fpi for each of the four resolutions, such as
// "Letter.200.dcx", and one "Letter.jpg".
std::vector<std::string> CFaxDoc::RenderingPaths(const std::string& base) {
  const std::string dcx = std::string(kStationeryFolder) + "dcx/" + base;
  std::vector<std::string> paths;
  for (const char* dpi : {"100", "200", "300", "400"}) {
    paths.push_back(dcx + "." + dpi + ".dcx");
    paths.push_back(dcx + "." + dpi + ".fpi");
  }
  paths.push_back(dcx + ".jpg");
  return paths;
}

// Returns 0 on success, otherwise the id of the message to show: 9013 when the file did not reach
// the server, 11000 when its display name is unusable or could not be set.
UINT CFaxDoc::PublishStationery(LPCWSTR savedPath) {
  // Nothing goes to the server for a path outside the stationery folder or a name that would
  // break the commands' quoting.
  std::string base;
  if (!StationeryBaseName(remoteFileName, base)) return 9013;
  if (HasQuoteOrControl(stationeryName)) return 11000;
  CString folder = GetTempDirectory();
  folder.TrimRight(u'\\');
  const CString copy = MakeUniqueTempName(folder, u"stn", u"LGO");
  if (copy.IsEmpty()) return 9013;
  const std::string local = NativePath(copy.GetString());
  if (!Vo::FsCopyFile(NativePath(savedPath).c_str(), local.c_str(), false) || !tpx::distrib::put(local, remoteFileName)) {
    Vo::FsDeleteFiles(local.c_str());
    return 9013;
  }
  const bool named = tpx::distrib::setkey(remoteFileName, "REALNAME", stationeryName);
  Vo::FsDeleteFiles(local.c_str());
  // The renderings go only after the new file is in place, so a failed upload leaves the old file
  // with its renderings. The results of the removals are ignored and do not affect the outcome.
  for (const std::string& rendering : RenderingPaths(base)) tpx::distrib::rm(rendering);
  return named ? 0 : 11000;
}
