// The menu kit's frame base.
#include "uicommon/new_frame.h"

IMPLEMENT_DYNCREATE(CNewFrameWnd, CFrameWnd)
