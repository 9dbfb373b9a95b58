// The state of the fax page view that the page model reads and changes: the zoom and rotation the
// page is painted at, the logo scales of printing, whether editing is allowed, and the selected
// objects. Painting goes to the document.
#pragma once

#include <vector>

#include "afxwin.h"

class CFaxDoc;
class CFaxObj;

class CFaxView : public CView {
  DECLARE_DYNAMIC(CFaxView)

 public:
  CFaxView() = default;

  CFaxDoc* GetDocument() const;

  // Paints the document's current page, its objects and the selection.
  void OnDraw(CDC* dc) override;
  // Hint 1 invalidates the hint's object; every other hint the whole view.
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

  BOOL IsSelected(const CObject* object) const override;
  void Select(CFaxObj* object);
  // Invalidates and drops the object from the selection when it is selected.
  virtual void Deselect(CFaxObj* object);
  void ClearSelection() { selection.clear(); }
  // Invalidates the object's area (its rectangle widened by its line width and 6).
  virtual void InvalObj(CFaxObj* object);

  double zoomPercent = 50.0;  // display scale of the page in percent
  int rotation = 0;           // 0, 90, 180 or 270 degrees
  BOOL editable = FALSE;
  BOOL logoScaled = FALSE;    // while a logo is printed: the logo scales apply
  double logoZoomX = 100.0, logoZoomY = 100.0;
  // Open while stationery is rendered for the server: fax text frames and place-holder fields
  // write their field list records here instead of painting.
  CArchive* fieldArchive = nullptr;
  std::vector<CFaxObj*> selection;
};
