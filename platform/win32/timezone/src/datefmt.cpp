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

// What a language needs for its date and time texts (the system's defaults).
struct LocaleData {
  LCID lcid;
  const char16_t* short_date;
  const char16_t* long_date;
  const char16_t* time;
  const char16_t* am;
  const char16_t* pm;
  const char16_t* days[7];  // Sunday first
  const char16_t* short_days[7];
  const char16_t* months[12];
  const char16_t* short_months[12];
  const char16_t* genitive_months[12];  // after a day number ("d MMMM"); null: same as months
};

#define SPANISH_NAMES                                                                          \
  {u"domingo", u"lunes", u"martes", u"mi\u00e9rcoles", u"jueves", u"viernes", u"s\u00e1bado"}, \
      {u"dom.", u"lun.", u"mar.", u"mi\u00e9.", u"jue.", u"vie.", u"s\u00e1b."},               \
      {u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto",       \
       u"septiembre", u"octubre", u"noviembre", u"diciembre"},                                 \
      {u"ene.", u"feb.", u"mar.", u"abr.", u"may.", u"jun.", u"jul.", u"ago.", u"sep.",         \
       u"oct.", u"nov.", u"dic."},                                                             \
  {                                                                                            \
  }
#define PORTUGUESE_NAMES                                                                       \
  {u"domingo", u"segunda-feira", u"ter\u00e7a-feira", u"quarta-feira", u"quinta-feira",        \
   u"sexta-feira", u"s\u00e1bado"},                                                            \
      {u"dom", u"seg", u"ter", u"qua", u"qui", u"sex", u"s\u00e1b"},                            \
      {u"janeiro", u"fevereiro", u"mar\u00e7o", u"abril", u"maio", u"junho", u"julho",          \
       u"agosto", u"setembro", u"outubro", u"novembro", u"dezembro"},                          \
      {u"jan", u"fev", u"mar", u"abr", u"mai", u"jun", u"jul", u"ago", u"set", u"out", u"nov", \
       u"dez"},                                                                                \
  {                                                                                            \
  }

const LocaleData kLocales[] = {
    {1031, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss", u"", u"",
     {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"},
     {u"So", u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa"},
     {u"Januar", u"Februar", u"M\u00e4rz", u"April", u"Mai", u"Juni", u"Juli", u"August",
      u"September", u"Oktober", u"November", u"Dezember"},
     {u"Jan", u"Feb", u"M\u00e4r", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov",
      u"Dez"},
     {}},
    {1033, u"M/d/yyyy", u"dddd, MMMM d, yyyy", u"h:mm:ss tt", u"AM", u"PM",
     {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"},
     {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"},
     {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
      u"September", u"October", u"November", u"December"},
     {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov",
      u"Dec"},
     {}},
    {2057, u"dd/MM/yyyy", u"dd MMMM yyyy", u"HH:mm:ss", u"am", u"pm",
     {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"},
     {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"},
     {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
      u"September", u"October", u"November", u"December"},
     {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov",
      u"Dec"},
     {}},
    {3082, u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u"", u"", SPANISH_NAMES},
    {1034, u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u"", u"", SPANISH_NAMES},
    {1036, u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss", u"", u"",
     {u"dimanche", u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi"},
     {u"dim.", u"lun.", u"mar.", u"mer.", u"jeu.", u"ven.", u"sam."},
     {u"janvier", u"f\u00e9vrier", u"mars", u"avril", u"mai", u"juin", u"juillet", u"ao\u00fbt",
      u"septembre", u"octobre", u"novembre", u"d\u00e9cembre"},
     {u"janv.", u"f\u00e9vr.", u"mars", u"avr.", u"mai", u"juin", u"juil.", u"ao\u00fbt",
      u"sept.", u"oct.", u"nov.", u"d\u00e9c."},
     {}},
    {1040, u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss", u"", u"",
     {u"domenica", u"luned\u00ec", u"marted\u00ec", u"mercoled\u00ec", u"gioved\u00ec",
      u"venerd\u00ec", u"sabato"},
     {u"dom", u"lun", u"mar", u"mer", u"gio", u"ven", u"sab"},
     {u"gennaio", u"febbraio", u"marzo", u"aprile", u"maggio", u"giugno", u"luglio", u"agosto",
      u"settembre", u"ottobre", u"novembre", u"dicembre"},
     {u"gen", u"feb", u"mar", u"apr", u"mag", u"giu", u"lug", u"ago", u"set", u"ott", u"nov",
      u"dic"},
     {}},
    {1043, u"d-M-yyyy", u"dddd d MMMM yyyy", u"HH:mm:ss", u"", u"",
     {u"zondag", u"maandag", u"dinsdag", u"woensdag", u"donderdag", u"vrijdag", u"zaterdag"},
     {u"zo", u"ma", u"di", u"wo", u"do", u"vr", u"za"},
     {u"januari", u"februari", u"maart", u"april", u"mei", u"juni", u"juli", u"augustus",
      u"september", u"oktober", u"november", u"december"},
     {u"jan", u"feb", u"mrt", u"apr", u"mei", u"jun", u"jul", u"aug", u"sep", u"okt", u"nov",
      u"dec"},
     {}},
    {2070, u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss", u"", u"", PORTUGUESE_NAMES},
    {1046, u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss", u"", u"", PORTUGUESE_NAMES},
    {1049, u"dd.MM.yyyy", u"d MMMM yyyy '\u0433.'", u"H:mm:ss", u"", u"",
     {u"\u0432\u043e\u0441\u043a\u0440\u0435\u0441\u0435\u043d\u044c\u0435",
      u"\u043f\u043e\u043d\u0435\u0434\u0435\u043b\u044c\u043d\u0438\u043a",
      u"\u0432\u0442\u043e\u0440\u043d\u0438\u043a", u"\u0441\u0440\u0435\u0434\u0430",
      u"\u0447\u0435\u0442\u0432\u0435\u0440\u0433", u"\u043f\u044f\u0442\u043d\u0438\u0446\u0430",
      u"\u0441\u0443\u0431\u0431\u043e\u0442\u0430"},
     {u"\u0412\u0441", u"\u041f\u043d", u"\u0412\u0442", u"\u0421\u0440", u"\u0427\u0442",
      u"\u041f\u0442", u"\u0421\u0431"},
     {u"\u044f\u043d\u0432\u0430\u0440\u044c", u"\u0444\u0435\u0432\u0440\u0430\u043b\u044c",
      u"\u043c\u0430\u0440\u0442", u"\u0430\u043f\u0440\u0435\u043b\u044c", u"\u043c\u0430\u0439",
      u"\u0438\u044e\u043d\u044c", u"\u0438\u044e\u043b\u044c",
      u"\u0430\u0432\u0433\u0443\u0441\u0442", u"\u0441\u0435\u043d\u0442\u044f\u0431\u0440\u044c",
      u"\u043e\u043a\u0442\u044f\u0431\u0440\u044c", u"\u043d\u043e\u044f\u0431\u0440\u044c",
      u"\u0434\u0435\u043a\u0430\u0431\u0440\u044c"},
     {u"\u044f\u043d\u0432", u"\u0444\u0435\u0432", u"\u043c\u0430\u0440", u"\u0430\u043f\u0440",
      u"\u043c\u0430\u0439", u"\u0438\u044e\u043d", u"\u0438\u044e\u043b", u"\u0430\u0432\u0433",
      u"\u0441\u0435\u043d", u"\u043e\u043a\u0442", u"\u043d\u043e\u044f", u"\u0434\u0435\u043a"},
     {u"\u044f\u043d\u0432\u0430\u0440\u044f", u"\u0444\u0435\u0432\u0440\u0430\u043b\u044f",
      u"\u043c\u0430\u0440\u0442\u0430", u"\u0430\u043f\u0440\u0435\u043b\u044f",
      u"\u043c\u0430\u044f", u"\u0438\u044e\u043d\u044f", u"\u0438\u044e\u043b\u044f",
      u"\u0430\u0432\u0433\u0443\u0441\u0442\u0430",
      u"\u0441\u0435\u043d\u0442\u044f\u0431\u0440\u044f",
      u"\u043e\u043a\u0442\u044f\u0431\u0440\u044f", u"\u043d\u043e\u044f\u0431\u0440\u044f",
      u"\u0434\u0435\u043a\u0430\u0431\u0440\u044f"}},
    {1055, u"d.MM.yyyy", u"d MMMM yyyy dddd", u"HH:mm:ss", u"\u00d6\u00d6", u"\u00d6S",
     {u"Pazar", u"Pazartesi", u"Sal\u0131", u"\u00c7ar\u015famba", u"Per\u015fembe", u"Cuma",
      u"Cumartesi"},
     {u"Paz", u"Pzt", u"Sal", u"\u00c7ar", u"Per", u"Cum", u"Cmt"},
     {u"Ocak", u"\u015eubat", u"Mart", u"Nisan", u"May\u0131s", u"Haziran", u"Temmuz",
      u"A\u011fustos", u"Eyl\u00fcl", u"Ekim", u"Kas\u0131m", u"Aral\u0131k"},
     {u"Oca", u"\u015eub", u"Mar", u"Nis", u"May", u"Haz", u"Tem", u"A\u011fu", u"Eyl", u"Eki",
      u"Kas", u"Ara"},
     {}},
};

const LocaleData* FindLocale(LCID lcid) {
  lcid &= 0xFFFF;  // the sort id does not change the texts
  if (lcid == LOCALE_USER_DEFAULT || lcid == 0) lcid = GetUserDefaultLangID();
  else if (lcid == LOCALE_SYSTEM_DEFAULT) lcid = GetSystemDefaultLangID();
  for (const auto& l : kLocales)
    if (l.lcid == lcid) return &l;
  // A language without its own entry takes its primary language's first entry.
  for (const auto& l : kLocales)
    if ((l.lcid & 0x3FF) == (lcid & 0x3FF) && (lcid & 0xFC00) == 0x0400) return &l;
  return nullptr;
}

bool NowLocal(SYSTEMTIME& local) {
  const std::int64_t seconds = static_cast<std::int64_t>(std::time(nullptr)) +
                               win32::calendar::kUnixEpochSeconds;
  SYSTEMTIME utc;
  return win32::calendar::FromTicks(seconds * win32::calendar::kTicksPerSecond, utc) &&
         SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
}

using Token = win32::DatePictureToken;

std::vector<Token> Tokenize(const std::u16string& picture, const std::u16string& letters) {
  std::vector<Token> tokens;
  auto literal = [&](char16_t c) {
    if (tokens.empty() || tokens.back().letter != 0) tokens.push_back({0, 0, {}});
    tokens.back().text += c;
  };
  for (std::size_t i = 0; i < picture.size();) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      // Quoted literal; '' inside or outside quotes is one quote.
      ++i;
      if (i < picture.size() && picture[i] == u'\'') {
        literal(u'\'');
        ++i;
        continue;
      }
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

std::u16string Number(int value, int digits) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), u'0');
  return text;
}

std::u16string FormatDate(const LocaleData& l, const std::u16string& picture, const SYSTEMTIME& d) {
  const auto tokens = Tokenize(picture, u"dMyg");
  bool has_day_number = false;
  for (const auto& t : tokens)
    if (t.letter == u'd' && t.count <= 2) has_day_number = true;
  std::u16string out;
  for (const auto& t : tokens) {
    switch (t.letter) {
      case 0: out += t.text; break;
      case u'd':
        if (t.count <= 2) out += Number(d.wDay, t.count);
        else out += t.count == 3 ? l.short_days[d.wDayOfWeek] : l.days[d.wDayOfWeek];
        break;
      case u'M':
        if (t.count <= 2) out += Number(d.wMonth, t.count);
        else if (t.count == 3) out += l.short_months[d.wMonth - 1];
        else
          out += has_day_number && l.genitive_months[0] ? l.genitive_months[d.wMonth - 1]
                                                        : l.months[d.wMonth - 1];
        break;
      case u'y':
        if (t.count == 1) out += Number(d.wYear % 100, 1);
        else if (t.count == 2) out += Number(d.wYear % 100, 2);
        else out += Number(d.wYear, 4);
        break;
      case u'g': break;  // era: the Gregorian calendar has none to show
    }
  }
  return out;
}

std::u16string FormatTime(const LocaleData& l, const std::u16string& picture, const SYSTEMTIME& t,
                          DWORD flags) {
  auto tokens = Tokenize(picture, u"hHmst");
  // Leave out what the flags suppress, with the separator in front of it.
  auto drop = [&](char16_t letter) {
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
        const std::u16string marker = t.wHour < 12 ? l.am : l.pm;
        out += tok.count == 1 ? marker.substr(0, 1) : marker;
        break;
      }
    }
  }
  return out;
}

int Deliver(const std::u16string& text, LPWSTR out, int cch) {
  const int needed = static_cast<int>(text.size()) + 1;
  if (cch == 0) return needed;
  if (!out || cch < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return needed;
}

int DeliverAnsi(const std::u16string& text, LPSTR out, int cch) {
  const int needed = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return 0;
  if (cch == 0) return needed;
  if (!out || cch < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, cch, nullptr, nullptr);
}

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
  flags &= ~(LOCALE_NOUSEROVERRIDE | DATE_USE_ALT_CALENDAR);
  if ((picture && flags) || (flags & ~(DATE_SHORTDATE | DATE_LONGDATE)) ||
      flags == (DATE_SHORTDATE | DATE_LONGDATE)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  const LocaleData* l = FindLocale(locale);
  SYSTEMTIME d{};
  std::int64_t ticks;
  if (!l || (date ? !win32::calendar::ToTicks(*date, ticks) : !NowLocal(d))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (date) win32::calendar::FromTicks(ticks, d);  // the weekday comes from the date
  text = FormatDate(*l, picture ? *picture : (flags & DATE_LONGDATE ? l->long_date : l->short_date), d);
  return true;
}

bool MakeTime(LCID locale, DWORD flags, const SYSTEMTIME* time, const std::u16string* picture,
              std::u16string& text) {
  flags &= ~LOCALE_NOUSEROVERRIDE;
  if (flags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                TIME_FORCE24HOURFORMAT)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  const LocaleData* l = FindLocale(locale);
  SYSTEMTIME t{};
  if (!l || (time ? (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59 ||
                     time->wMilliseconds > 999)
                  : !NowLocal(t))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (time) t = *time;
  text = FormatTime(*l, picture ? *picture : l->time, t, flags);
  return true;
}

// The shared path of the four entry points: check the size, build the text from the picture
// (or the locale's default form when there is none) and hand it out in the caller's width.
using TextMaker = bool (*)(LCID, DWORD, const SYSTEMTIME*, const std::u16string*, std::u16string&);

template <class Char, class Deliverer>
int Format(TextMaker make, LCID locale, DWORD flags, const SYSTEMTIME* when,
           const std::u16string* picture, Char* out, int cch, Deliverer deliver) {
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
  const std::u16string picture = format ? Widen(format) : std::u16string();
  return Format(MakeTime, locale, flags, time, format ? &picture : nullptr, out, cch, DeliverAnsi);
}

bool win32::GetLocaleDatePictures(LCID locale, LocaleDatePictures* out) {
  const LocaleData* l = FindLocale(locale);
  if (!l || !out) return false;
  *out = {l->short_date, l->long_date, l->time};
  return true;
}

std::vector<win32::DatePictureToken> win32::SplitDatePicture(const std::u16string& picture,
                                                             const std::u16string& letters) {
  return Tokenize(picture, letters);
}
