// Shared by the COM tests: the program's module object and a log of object lifetimes.
#pragma once

#include <string>
#include <vector>

#include "atl/atlcom.h"

inline CComModule gComTestModule;

// Every test object counts itself here and logs its lifetime steps.
struct LifeLog {
  static int& Live() {
    static int live = 0;
    return live;
  }
  static std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
  }
  static void Add(const std::string& e) { Events().push_back(e); }
  static void Reset() { Events().clear(); }
};

// Runs the thread's COM initialisation for one test.
struct ComScope {
  ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComScope() { CoUninitialize(); }
};
