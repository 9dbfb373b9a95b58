/*
 * Keeps the selection of a fax view and turns changes to single objects into repaints of just
 * their area, while drawing itself is passed to the document. Object hints sent through
 * UpdateAllViews arrive in OnUpdate and end in InvalObj; other hints get the default handling.
 */
#include "faxdoc/fax_view.h"

#include <algorithm>

#include "faxdoc/fax_document.h"
#include "faxdoc/fax_object.h"

IMPLEMENT_DYNAMIC(CFaxView, CView)

CFaxDoc* CFaxView::GetDocument() const { return DYNAMIC_DOWNCAST(CFaxDoc, CView::GetDocument()); }

void CFaxView::OnDraw(CDC* dc) {
  if (CFaxDoc* doc = GetDocument()) doc->Draw(dc, this);
}

void CFaxView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
  if (hint == kHintObject && object) {
    if (CFaxObj* o = DYNAMIC_DOWNCAST(CFaxObj, object)) {
      InvalObj(o);
      return;
    }
  }
  CView::OnUpdate(sender, hint, object);
}

BOOL CFaxView::IsSelected(const CObject* object) const {
  return std::find(selection.begin(), selection.end(), object) != selection.end();
}

void CFaxView::Select(CFaxObj* object) {
  if (object && !IsSelected(object)) selection.push_back(object);
}

void CFaxView::Deselect(CFaxObj* object) {
  const auto at = std::find(selection.begin(), selection.end(), object);
  if (at == selection.end()) return;
  InvalObj(object);
  selection.erase(at);
}

void CFaxView::InvalObj(CFaxObj* object) {
  if (!object || !GetSafeHwnd()) return;
  RECT r = object->position;
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  // The margin of line width plus 6 units covers the outline and the selection handles around the
  // object. It is added before scaling, so it shrinks and grows with the zoom.
  const int grow = object->pen.lopnWidth.x + 6;
  r = {r.left - grow, r.top - grow, r.right + grow, r.bottom + grow};
  auto scaled = [this](LONG v) { return static_cast<LONG>(v * zoomPercent / 100.0); };
  RECT device{scaled(r.left), scaled(r.top), scaled(r.right), scaled(r.bottom)};
  InvalidateRect(&device, FALSE);
}
