// All of the GDI stand-in, for code that wants it whole.
#pragma once

#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_layout.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_region.h"
#include "win32/gdi_text.h"
#include "win32/syscolor.h"
