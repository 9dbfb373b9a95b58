// The tree view: messages, styles, structures and notifications.
#pragma once

#include "win32/winuser.h"
