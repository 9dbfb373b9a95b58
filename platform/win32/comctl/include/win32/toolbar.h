// The toolbar: messages, styles, structures and notifications.
#pragma once

#include "win32/winuser.h"
