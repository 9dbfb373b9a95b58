/*
 * Turns a date or time into text by splitting a picture into tokens and replacing the letter runs
 * with numbers or locale names. The four entry points bring their format to UTF-16 and go through
 * Format, which calls MakeDate or MakeTime and then a delivery function for the caller's character
 * width. The makers check flags, locale and time before rendering and set the last error
 * themselves. Text stays UTF-16 until delivery, so the narrow and wide forms differ only at the
 * two ends.
 */
#include "win32/datefmt.h"

#include <ctime>
#include <string>
#include <vector>

#include "win32/calendar.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/resources.h"
#include "win32/timezone.h"

namespace {

// The locale's text of an item; LOCALE_NOUSEROVERRIDE in `flags` skips the user's settings.
std::u16string Item(LCID lcid, LCTYPE type, DWORD flags = LOCALE_NOUSEROVERRIDE) {
  // Just the one bit is passed on, so callers may hand in their complete flags. An item the locale
  // does not have becomes empty text, not a failure.
  return win32::LocaleText(lcid, type | (flags & LOCALE_NOUSEROVERRIDE)).value_or(u"");
}

// The clock counts whole seconds since 1970; it is moved to the 1601 origin and then converted
// with the process's zone, which the null argument selects.
bool NowLocal(SYSTEMTIME& local) {
  const std::int64_t seconds = static_cast<std::int64_t>(std::time(nullptr)) +
                               win32::calendar::kUnixEpochSeconds;
  SYSTEMTIME utc;
  return win32::calendar::FromTicks(seconds * win32::calendar::kTicksPerSecond, utc) &&
         SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
}

using Token = win32::DatePictureToken;

// The picture dd'.'MM gives d with count 2, the literal ".", and M with count 2. Letters are
// compared exactly, so a case that is not in `letters` is literal text. Nothing is rejected: any
// picture yields tokens.
std::vector<Token> Tokenize(const std::u16string& picture, const std::u16string& letters) {
  std::vector<Token> tokens;
  auto literal = [&](char16_t c) {
    // Neighbouring literal characters, quoted or not, are gathered in one token. FormatTime
    // depends on this when it removes a separator as a single token.
    if (tokens.empty() || tokens.back().letter != 0) tokens.push_back({0, 0, {}});
    tokens.back().text += c;
  };
  for (std::size_t i = 0; i < picture.size();) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      // Quoted literal; '' inside or outside quotes is one quote.
      ++i;
      // A second quote directly after the first is a quote character and opens nothing.
      if (i < picture.size() && picture[i] == u'\'') {
        literal(u'\'');
        ++i;
        continue;
      }
      // Runs to the closing quote, or to the end of the picture when there is none. A doubled
      // quote inside stays in the literal: 'o''clock' gives o'clock.
      while (i < picture.size()) {
        if (picture[i] == u'\'') {
          if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
            literal(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal(picture[i++]);
      }
      continue;
    }
    if (letters.find(c) != std::u16string::npos) {
      int count = 0;
      while (i < picture.size() && picture[i] == c) {
        ++count;
        ++i;
      }
      tokens.push_back({c, count, {}});
      continue;
    }
    literal(c);
    ++i;
  }
  return tokens;
}

// `digits` is a minimum: 7 with 2 digits gives 07, while longer numbers are not cut. The loop body
// runs before the test so that 0 still yields one digit. The value must not be negative.
std::u16string Number(int value, int digits) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), u'0');
  return text;
}

std::u16string FormatDate(LCID l, const std::u16string& picture, const SYSTEMTIME& d) {
  const auto tokens = Tokenize(picture, u"dMyg");
  // Languages such as Russian put the month name in the genitive beside a day number. The tokens
  // are scanned beforehand because the day may stand after the month.
  bool has_day_number = false;
  for (const auto& t : tokens)
    if (t.letter == u'd' && t.count <= 2) has_day_number = true;
  std::u16string out;
  for (const auto& t : tokens) {
    switch (t.letter) {
      case 0: out += t.text; break;
      case u'd':
        // One or two letters give the day number, more give a name. The locale's day names start
        // with Monday but wDayOfWeek starts with Sunday, so Sunday 0 becomes (0 + 6) % 7 = 6, the
        // seventh name.
        if (t.count <= 2) out += Number(d.wDay, t.count);
        else
          out += Item(l, (t.count == 3 ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1) + (d.wDayOfWeek + 6) % 7);
        break;
      case u'M':
        // The name items are reached by adding wMonth - 1 to the first one, which relies on
        // MakeDate having checked that the month is 1 to 12.
        if (t.count <= 2) out += Number(d.wMonth, t.count);
        else if (t.count == 3) out += Item(l, LOCALE_SABBREVMONTHNAME1 + d.wMonth - 1);
        else
          out += Item(l, (LOCALE_SMONTHNAME1 + d.wMonth - 1) |
                             (has_day_number ? LOCALE_RETURN_GENITIVE_NAMES : 0));
        break;
      case u'y':
        // The year 2005 gives 5 for y, 05 for yy and 2005 for three letters or more.
        if (t.count == 1) out += Number(d.wYear % 100, 1);
        else if (t.count == 2) out += Number(d.wYear % 100, 2);
        else out += Number(d.wYear, 4);
        break;
      case u'g': break;  // era: the Gregorian calendar has none to show
    }
  }
  return out;
}

std::u16string FormatTime(LCID l, const std::u16string& picture, const SYSTEMTIME& t,
                          DWORD flags) {
  auto tokens = Tokenize(picture, u"hHmst");
  // Leave out what the flags suppress, with the separator in front of it.
  auto drop = [&](char16_t letter) {
    // After erasing an element and the literal before it, i is moved back so that it names the
    // token that followed. Dropping s from h:mm:ss tt removes ":ss" and leaves h:mm tt, because
    // the literal behind the element is kept.
    for (std::size_t i = 0; i < tokens.size();) {
      if (tokens[i].letter == letter) {
        tokens.erase(tokens.begin() + static_cast<long>(i));
        if (i > 0 && tokens[i - 1].letter == 0) {
          tokens.erase(tokens.begin() + static_cast<long>(i - 1));
          --i;
        }
      } else {
        ++i;
      }
    }
  };
  // Leaving out the minutes leaves out the seconds as well.
  if (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) drop(u's');
  if (flags & TIME_NOMINUTESORSECONDS) drop(u'm');
  if (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) drop(u't');
  std::u16string out;
  for (const auto& tok : tokens) {
    switch (tok.letter) {
      case 0: out += tok.text; break;
      case u'h':
      case u'H': {
        int hour = t.wHour;
        // Hours 0 and 12 both show as 12, and 13 as 1. With TIME_FORCE24HOURFORMAT an h is treated
        // like H.
        if (tok.letter == u'h' && !(flags & TIME_FORCE24HOURFORMAT)) {
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out += Number(hour, tok.count >= 2 ? 2 : 1);
        break;
      }
      case u'm': out += Number(t.wMinute, tok.count >= 2 ? 2 : 1); break;
      case u's': out += Number(t.wSecond, tok.count >= 2 ? 2 : 1); break;
      case u't': {
        if (flags & TIME_FORCE24HOURFORMAT) break;
        // Noon belongs to the second marker, as hour 12 is not below 12. The flags go along so
        // that the user's own markers apply unless LOCALE_NOUSEROVERRIDE is set.
        const std::u16string marker = Item(l, t.wHour < 12 ? LOCALE_S1159 : LOCALE_S2359, flags);
        // A single t takes the first character; an empty marker is fine here, since substr accepts
        // position 0 of an empty string.
        out += tok.count == 1 ? marker.substr(0, 1) : marker;
        break;
      }
    }
  }
  return out;
}

// Has the same shape as DeliverAnsi apart from the character type, so that Format can take either.
int Deliver(const std::u16string& text, LPWSTR out, int cch) { return win32::CopyLocaleText(text, out, cch); }

int DeliverAnsi(const std::u16string& text, LPSTR out, int cch) {
  return win32::CopyLocaleTextA(text, out, cch, CP_ACP);
}

// With length -1 the count includes the terminator, which the resize removes again. A failed
// conversion gives an empty picture.
std::u16string Widen(LPCSTR text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

// Checks the arguments and produces the text; false with the last error set.
bool MakeDate(LCID locale, DWORD flags, const SYSTEMTIME* date, const std::u16string* picture,
              std::u16string& text) {
  // The override bit is taken out first, since it may accompany a picture while the format flags
  // may not. DATE_USE_ALT_CALENDAR is accepted and has no effect.
  const DWORD user = flags & LOCALE_NOUSEROVERRIDE;
  flags &= ~(LOCALE_NOUSEROVERRIDE | DATE_USE_ALT_CALENDAR);
  if ((picture && flags) || (flags & ~(DATE_SHORTDATE | DATE_LONGDATE)) ||
      flags == (DATE_SHORTDATE | DATE_LONGDATE)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  const LCID l = win32::ResolveLocale(locale);
  SYSTEMTIME d{};
  std::int64_t ticks;
  // A given date is validated by converting it to ticks; without one the current local time goes
  // straight into d.
  if (!l || (date ? !win32::calendar::ToTicks(*date, ticks) : !NowLocal(d))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (date) win32::calendar::FromTicks(ticks, d);  // the weekday comes from the date
  // Flags of 0 mean the short form. The override bit matters for the choice of picture only;
  // FormatDate takes the names from the locale itself.
  text = FormatDate(l, picture ? *picture : Item(l, flags & DATE_LONGDATE ? LOCALE_SLONGDATE : LOCALE_SSHORTDATE, user), d);
  return true;
}

// Unlike MakeDate, this accepts flags together with a picture, because they remove elements from
// it.
bool MakeTime(LCID locale, DWORD flags, const SYSTEMTIME* time, const std::u16string* picture,
              std::u16string& text) {
  const DWORD user = flags & LOCALE_NOUSEROVERRIDE;
  flags &= ~LOCALE_NOUSEROVERRIDE;
  if (flags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                TIME_FORCE24HOURFORMAT)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  const LCID l = win32::ResolveLocale(locale);
  SYSTEMTIME t{};
  // Only the clock fields are checked, so the date part of the structure may hold anything.
  if (!l || (time ? (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59 ||
                     time->wMilliseconds > 999)
                  : !NowLocal(t))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (time) t = *time;
  // The override bit is put back for FormatTime, which needs it for the AM/PM marker.
  text = FormatTime(l, picture ? *picture : Item(l, LOCALE_STIMEFORMAT, user), t, flags | user);
  return true;
}

// The shared path of the four entry points: check the size, build the text from the picture
// (or the locale's default form when there is none) and hand it out in the caller's width.
using TextMaker = bool (*)(LCID, DWORD, const SYSTEMTIME*, const std::u16string*, std::u16string&);

template <class Char, class Deliverer>
int Format(TextMaker make, LCID locale, DWORD flags, const SYSTEMTIME* when,
           const std::u16string* picture, Char* out, int cch, Deliverer deliver) {
  // A negative size is refused before any work. Zero passes, as it asks for the size needed. When
  // the maker fails, its last error is left as it is.
  if (cch < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  if (!make(locale, flags, when, picture, text)) return 0;
  return deliver(text, out, cch);
}

}  // namespace

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out,
                   int cch) {
  // A null format and an empty one differ: null becomes a null picture and selects the locale's
  // form, while an empty string is a picture that produces empty text.
  const std::u16string picture = format ? std::u16string(format) : std::u16string();
  return Format(MakeDate, locale, flags, date, format ? &picture : nullptr, out, cch, Deliver);
}

int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR out,
                   int cch) {
  const std::u16string picture = format ? Widen(format) : std::u16string();
  return Format(MakeDate, locale, flags, date, format ? &picture : nullptr, out, cch, DeliverAnsi);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                   int cch) {
  const std::u16string picture = format ? std::u16string(format) : std::u16string();
  return Format(MakeTime, locale, flags, time, format ? &picture : nullptr, out, cch, Deliver);
}

int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR out,
                   int cch) {
  // The ANSI format is widened before it is split, so the bytes of a multibyte character cannot be
  // mistaken for picture letters.
  const std::u16string picture = format ? Widen(format) : std::u16string();
  return Format(MakeTime, locale, flags, time, format ? &picture : nullptr, out, cch, DeliverAnsi);
}

bool win32::GetLocaleDatePictures(LCID locale, LocaleDatePictures* out) {
  const LCID l = win32::ResolveLocale(locale);
  // Returns before the stored texts are touched, so a failed call leaves the pointers from an
  // earlier one usable.
  if (!l || !out) return false;
  thread_local std::u16string pictures[3];
  // Flags of 0 let the user's overrides in, which Item would skip by default.
  pictures[0] = Item(l, LOCALE_SSHORTDATE, 0);
  pictures[1] = Item(l, LOCALE_SLONGDATE, 0);
  pictures[2] = Item(l, LOCALE_STIMEFORMAT, 0);
  *out = {pictures[0].c_str(), pictures[1].c_str(), pictures[2].c_str()};
  return true;
}

std::vector<win32::DatePictureToken> win32::SplitDatePicture(const std::u16string& picture,
                                                             const std::u16string& letters) {
  // The caller chooses the letters, so date and time elements can be split in one pass, by the
  // same rules the formatting uses.
  return Tokenize(picture, letters);
}
