// One page of a fax file in the fax page model: the page's coded data as the file stores it, the
// decoded one-bit image (decoded on demand) and a cached copy scaled and rotated for the view,
// which is painted as the page's background before the drawing objects.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "afx.h"
#include "faxdoc/fax_object.h"
#include "win32/wingdi.h"

// Of its base the page uses the document and the page-image fields (the cached rotation and the
// strip layout); its rectangle, pen and brush stay zero and it is never selected or hit.
class CDrawBitmap : public CFaxObj {
  DECLARE_SERIAL(CDrawBitmap)

 public:
  // A failed rotation of the display copy. Its text is "CVL_BitmapRotate" (with the number when
  // it is not 0), followed by the cause's own text when there is one.
  class CException : public std::runtime_error {
   public:
    CException(int number, const std::string& cause);
    int Number() const { return number_; }

   private:
    int number_;
  };

  CDrawBitmap();
  // A new page: no coded data, a white decoded image of the size.
  CDrawBitmap(SIZE size, short coding, UINT pageIndex, UINT resolution);
  ~CDrawBitmap() override;

  // Binds the object to a page's coded data (copied), dropping both bitmaps.
  void SetPageData(SIZE size, short coding, UINT pageIndex, const BYTE* codedData, UINT codedLength,
                   UINT resolution, UINT rowsPerStrip, UINT stripCount);
  // Decodes the page (bottom-up rows) when there is no image yet; coding 0 gives an empty 0 x 0
  // image. 0, or the decoder's status (2 when memory is short).
  int LoadImage();
  void FreeImage();

  // The image's size at 100; else the display copy's, which is made for the scale (percent) when
  // it was made for another. (0, 0) without a bitmap.
  SIZE GetSizeAtScale(int scale);
  // The size at the zoom of the document's view (100 without one).
  SIZE GetSize();
  // Brings the display copy to the zoom and rotation: from 97 up the image itself at 100 (the
  // zoom is set to 100), else a grey copy; a rotation turns the cached copy by the difference.
  // False when there is nothing to paint or a bitmap could not be made (the cache stays as it
  // was); throws CException when the rotation cannot be done.
  bool PrepareDisplay(int& zoomPercent, int rotation);
  // Paints the display copy at (0, 0) of the device context in its full size, through a palette
  // of its colour table. The zoom may be set to 100 (see PrepareDisplay).
  void Paint(HDC dc, int& zoomPercent, int rotation);
  // Paints at the zoom and rotation of the document's view (100 and 0 without one); a zoom from
  // 97 up is set to 100 in the view.
  void Paint(CDC* dc) override;
  int HitTestHandle(POINT, BOOL) const override { return 0; }
  BOOL IntersectsRect(const RECT&) const override { return FALSE; }

  // The base record, then the page record: coded length, width, height, coding, resolution,
  // coded data. Each page read while the document's kind is unknown counts one page.
  void Serialize(CArchive& ar) override;

  // A new bitmap with the block's picture turned clockwise by 90, 180 or 270 degrees (depth 1, 4
  // or 8); null when it cannot be made; CException when the turn fails.
  static BYTE* Turn(const BYTE* block, int degrees);

  SIZE Size() const { return size_; }
  short Coding() const { return coding_; }
  UINT PageIndex() const { return pageIndex_; }
  UINT Resolution() const { return resolution_; }
  UINT RowsPerStrip() const { return static_cast<UINT>(rowsPerStrip); }
  UINT StripCount() const { return static_cast<UINT>(stripCount); }
  const std::vector<BYTE>& CodedData() const { return coded_; }
  const BYTE* Image() const { return image_; }
  const BYTE* Display() const { return display_; }
  double DisplayScale() const { return displayScale_; }
  int CachedRotation() const { return cachedRotation; }

  // The most coded bytes a page record may claim.
  static constexpr UINT kMaxCodedLength = 64u << 20;

 private:
  void FreeDisplay();

  SIZE size_{0, 0};
  short coding_ = 0;
  UINT pageIndex_ = 0;
  std::vector<BYTE> coded_;
  BYTE* image_ = nullptr;
  UINT resolution_ = 0;
  BYTE* display_ = nullptr;  // may be image_ itself
  double displayScale_ = 0;
};
