#pragma once
// The editing host's dialogs as windows: find and replace (the common find and replace dialogs,
// run modally), font (the common font dialog), insert picture and paste special (the templates of
// res/htmledit.rc, which a program using the view adds to its resources).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "htmlhost/editor.h"
#include "win32/winuser.h"

// The dialogs for an editor; `owner` gives the window that owns them when one opens (disabled
// while it is open). Find and replace stay open until the user closes them: each Find Next,
// Replace or Replace All runs the host command through `run` at once ("Finished searching the
// document." when nothing more is found), and the command that opened them then returns
// OLECMDERR_E_CANCELED, its requests having run.
htmlhost::Dialogs HtmlEditDialogs(std::function<HWND()> owner, std::function<HRESULT(unsigned id)> run);

// The editing host's font size (1..7) nearest to a point size, and the point size of one.
int HtmlEditFontSizeOfPoints(int points);
int HtmlEditPointsOfFontSize(int size);
// "#rrggbb" for a COLORREF, and back (nothing for text that is not "#rrggbb").
std::string HtmlEditColourText(COLORREF c);
std::optional<COLORREF> HtmlEditColourRef(std::string_view text);
// "file:///…" for an absolute local path, bytes other than letters, digits, "/-._~" escaped.
std::string HtmlEditFileUrl(std::string_view path);
