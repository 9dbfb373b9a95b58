// The running Windows version as one class number, for the code paths that differ by system
// (the client shell's services and the voice document use it).
#pragma once

// The running Windows version: 1 Windows 95, 2 Windows 98 or ME, 3 Windows NT before version 5,
// 4 Windows 2000, 5 Windows XP, 6 other version 5 systems, 7 version 6 and later. 0 when the
// version cannot be read.
int GetWindowsPlatform();
