#pragma once
// Control bars and the extension views of the class library.

#include "afxwin.h"
#include "afxbar_.h"
#include "afxeditview_.h"
