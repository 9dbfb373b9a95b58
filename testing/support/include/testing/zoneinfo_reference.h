// Reference conversions from Python's zoneinfo (Debian's /usr/bin/python3 with system tzdata).
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zoneinfo_reference {

struct Row {
  int in[5];   // y m d h mi of the input
  int out[5];  // y m d h mi of the result
  int flag;    // utc->local: is daylight; local->utc: 1 when the local time exists once or twice
};

// direction "to_local": every UTC hour of the year; "to_utc": every local hour (fold 0).
inline std::vector<Row> Load(const std::string& zone, int year, const std::string& direction) {
  const std::string script =
      "import sys, datetime as d, zoneinfo\nout = []\n"
      "z = zoneinfo.ZoneInfo(sys.argv[1]); y = int(sys.argv[2]); u = d.timezone.utc\n"
      "t = d.datetime(y, 1, 1)\n"
      "while t.year == y:\n"
      "  if sys.argv[3] == \"to_local\":\n"
      "    l = t.replace(tzinfo=u).astimezone(z)\n"
      "    out.append((t.year, t.month, t.day, t.hour, t.minute, l.year, l.month, l.day, l.hour,"
      " l.minute, int(bool(l.dst()))))\n"
      "  else:\n"
      "    l = t.replace(tzinfo=z); r = l.astimezone(u)\n"
      "    ok = r.astimezone(z).replace(tzinfo=None) == t\n"
      "    out.append((t.year, t.month, t.day, t.hour, t.minute, r.year, r.month, r.day, r.hour,"
      " r.minute, int(ok)))\n"
      "  t += d.timedelta(hours=1)\n"
      "sys.stdout.write(\"\".join(\" \".join(map(str, r)) + \"\\n\" for r in out))\n";
  std::vector<Row> rows;
  const std::string command =
      "/usr/bin/python3 -c '" + script + "' " + zone + " " + std::to_string(year) + " " + direction;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return rows;
  char line[256];
  while (fgets(line, sizeof line, pipe)) {
    Row r{};
    std::istringstream in(line);
    for (int& v : r.in) in >> v;
    for (int& v : r.out) in >> v;
    in >> r.flag;
    if (in) rows.push_back(r);
  }
  pclose(pipe);
  return rows;
}

}  // namespace zoneinfo_reference
