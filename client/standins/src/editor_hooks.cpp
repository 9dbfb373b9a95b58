#include "client_standins/editor_hooks.h"

IMPLEMENT_DYNAMIC(CSendOptionsWin, CWnd)
