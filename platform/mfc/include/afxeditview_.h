#pragma once
// The edit view: a view that is an edit control.

#include "afxwin.h"
