#pragma once
// Control bars: toolbar, status bar, rebar and dialog bar over their controls.

#include "afxwin.h"
