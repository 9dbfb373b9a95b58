// The drawing objects of a fax page or a stationery document: one base with the rectangle, pen
// and brush, the resize handles, hit tests and the archive record, and the families placed by
// the tools — rectangle-like shapes with lines and arrows, polygons, and embedded OLE items.
//
// Coordinates are page pixels. The rectangle is kept as drawn, not normalised: for lines and
// arrows (left, top) is the start and (right, bottom) the end.
#pragma once

#include <array>
#include <vector>

#include "afx.h"
#include "afxole.h"
#include "win32/wingdi.h"

class CDC;
class CFaxDoc;
class CFaxView;
class CDrawItem;

// Cursor resources of the program: the hover cursors of the shapes.
enum : UINT {
  IDC_FAXOBJ_HOVER = 13008,
  IDC_FAXOBJ_LINE = 13009,
  IDC_FAXOBJ_RECT = 13010,
  IDC_FAXOBJ_ROUNDRECT = 13011,
  IDC_FAXOBJ_ELLIPSE = 13013,
  IDC_FAXOBJ_ARROW = 13015,
};

// Update hint for one object (the object is the hint's object).
inline constexpr LPARAM kHintObject = 1;

class CFaxObj : public CObject {
  DECLARE_SERIAL(CFaxObj)

 public:
  CFaxObj();
  explicit CFaxObj(const RECT& position);
  ~CFaxObj() override = default;

  void Serialize(CArchive& ar) override;

  // ---- Handles, cursors and hit tests.
  virtual int CountHandles() const { return 8; }
  virtual POINT GetHandlePoint(int handle) const;
  // The system resize cursor's name for a handle, after mapping the corners of a flipped
  // rectangle to the corner that shows.
  virtual LPCWSTR HandleCursorName(int handle) const;
  HCURSOR GetHandleCursor(int handle) const;
  virtual UINT HoverCursorId() const { return IDC_FAXOBJ_HOVER; }
  HCURSOR GetHoverCursor() const;
  // With `selected`, the first handle whose box (±3 page pixels at 100 percent) holds the
  // point; else 1 when the point lies in the rectangle as stored. 0 when nothing is hit.
  virtual int HitTestHandle(POINT point, BOOL selected) const;
  virtual BOOL IntersectsRect(const RECT& rect) const;

  // ---- Changes (each invalidates the object and marks the document modified).
  virtual void SetPenColor(COLORREF colour);
  virtual void SetBrushColor(COLORREF colour);
  virtual void SetPosition(const RECT& rect);
  virtual void DragHandle(int handle, POINT point);

  // ---- Painting.
  virtual void Paint(CDC* dc);
  // Inverts a 7 x 7 square at every handle (states 1 selected and 2 active).
  virtual void PaintSelection(CDC* dc, int state);

  // ---- Properties and copies.
  virtual void Activate(CView* view);
  virtual void EditProperties();
  // The properties dialog's answer applied: colours (also the ones new objects take), width
  // (0 turns the outline off) and transparency.
  void ApplyProperties(COLORREF penColour, COLORREF fillColour, int penWidth, BOOL transparent);
  // A copy in no document.
  virtual CFaxObj* Duplicate() const;
  // Duplicate, added to the document when one is given.
  virtual CFaxObj* DuplicateInto(CFaxDoc* document);
  virtual void Destroy();

  // The scales in percent painting uses: the view's logo scales while a logo is printed, else
  // its zoom for both; 100 without a view.
  void GetScale(double& sx, double& sy) const;
  // Invalidates the object in the document's view, or updates all views with the object's hint.
  void Invalidate();

  RECT position{0, 0, 0, 0};
  CFaxDoc* document = nullptr;
  LOGPEN pen{};
  BOOL hasPen = TRUE;
  BOOL hasBrush = TRUE;
  LOGBRUSH brush{};
  // Page images only: the rotation of the cached copy and the strip layout of the page data.
  int cachedRotation = 0;
  int rowsPerStrip = 0, stripCount = 0;
  // Text objects only: the background of an opaque text.
  COLORREF backgroundColour = RGB(255, 255, 255);

  // The colours new objects take; set by the properties dialog.
  static COLORREF lastPenColour;
  static COLORREF lastFillColour;

 protected:
  // Copies rectangle, pen and brush into another object.
  void CopyBaseTo(CFaxObj& copy) const;
  void MarkModified();
  CFaxView* View() const;
};

// Rectangle-like shapes: rectangle, rounded rectangle, ellipse, line and arrow; text objects keep
// their kind here too.
class CDrawRect : public CFaxObj {
  DECLARE_SERIAL(CDrawRect)

 public:
  enum Shape : UINT { rectangle = 0, roundRectangle = 1, ellipse = 2, line = 3, arrow = 6 };

  CDrawRect();
  explicit CDrawRect(const RECT& position);
  // A shape from the tools' codes: 2 ellipse, 3 and 9 line, 4 rectangle, 5 rounded rectangle.
  CDrawRect(const RECT& position, BOOL withPen, COLORREF penColour, int penWidth, BOOL withBrush,
            COLORREF brushColour, UINT code);

  void Serialize(CArchive& ar) override;
  int CountHandles() const override;
  POINT GetHandlePoint(int handle) const override;
  LPCWSTR HandleCursorName(int handle) const override;
  UINT HoverCursorId() const override;
  BOOL IntersectsRect(const RECT& rect) const override;
  void DragHandle(int handle, POINT point) override;
  void Paint(CDC* dc) override;
  CFaxObj* Duplicate() const override;

  // The seven-point outline of an arrow from (x1, y1) (the tip) to (x2, y2) with the pen width;
  // the shaft at least `minShaft` wide. False for an arrow shorter than 0.001.
  static bool ArrowOutline(int x1, int y1, int x2, int y2, int width, int minShaft, std::array<POINT, 7>& out);
  // The four corners of a line of the width; false for a line shorter than 0.001.
  static bool LineBand(int x1, int y1, int x2, int y2, int width, std::array<POINT, 4>& out);

  UINT shape = rectangle;
  SIZE roundness{16, 16};
};

class CDrawPoly : public CFaxObj {
  DECLARE_SERIAL(CDrawPoly)

 public:
  CDrawPoly();
  explicit CDrawPoly(const RECT& position);

  void Serialize(CArchive& ar) override;
  int CountHandles() const override { return pointCount; }
  POINT GetHandlePoint(int handle) const override;
  LPCWSTR HandleCursorName(int handle) const override;
  BOOL IntersectsRect(const RECT& rect) const override;
  void SetPosition(const RECT& rect) override;
  void DragHandle(int handle, POINT point) override;
  void Paint(CDC* dc) override;
  CFaxObj* Duplicate() const override;

  // Appends a vertex (not one equal to the last), growing the array by 10 when full.
  void AddPoint(POINT point);
  // The bounding rectangle of the points (right and bottom the largest coordinates); false
  // without points or when it did not change.
  bool RecalcBounds();

  // The most vertices a polygon holds (the archive keeps the counts in 16 bits).
  static constexpr int kMaxPoints = 0xFFFF;

  int pointCount = 0;
  int pointCapacity = 0;
  std::vector<POINT> points;  // pointCapacity entries, pointCount used
};

// An embedded OLE item on a stationery page.
class CDrawOleObj : public CFaxObj {
  DECLARE_SERIAL(CDrawOleObj)

 public:
  CDrawOleObj();
  explicit CDrawOleObj(const RECT& position);

  void Serialize(CArchive& ar) override;
  void SetPosition(const RECT& rect) override;
  void Paint(CDC* dc) override;
  void Activate(CView* view) override;
  void EditProperties() override;
  CFaxObj* DuplicateInto(CFaxDoc* document) override;
  void Destroy() override;
  // Runs the item's open verb with Ctrl held, else its primary verb, in the document's view.
  virtual void OpenItem();

  CDrawItem* item = nullptr;
  SIZE extent{0, 0};
};

// The client item of a CDrawOleObj: it lives in the fax document and points back to its object,
// whose rectangle and extent it keeps in step with the server.
class CDrawItem : public COleClientItem {
  DECLARE_SERIAL(CDrawItem)

 public:
  explicit CDrawItem(COleDocument* container = nullptr, CDrawOleObj* object = nullptr);
  ~CDrawItem() override;
  CDrawOleObj* object;

  // Takes the server's extent: FALSE when it cannot be read or has not changed.
  BOOL UpdateExtent();
  // A new extent (HIMETRIC) for an object's rectangle (page units): the first one sizes it at
  // 10/254 (hundredths of an inch), later ones scale it, and while the item is active in place
  // the extent is only stored. FALSE when it equals the stored one.
  static BOOL ApplyExtent(RECT& rect, SIZE& stored, SIZE reported, BOOL inPlaceActive);

 protected:
  void OnChange(OLE_NOTIFICATION code, DWORD param) override;
  void OnGetItemPosition(CRect& position) override;
  void OnDeactivateUI(BOOL undoable) override;
  void OnActivate() override;
  BOOL OnChangeItemPosition(const CRect& position) override;
};
