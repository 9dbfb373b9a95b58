// Windows, message maps and command routing, dialogs and control wrappers, the application.
#pragma once

#include "afx.h"
#include "afxgdi_.h"
