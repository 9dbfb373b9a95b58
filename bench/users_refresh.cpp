// Refreshing the configurator's users collection of 10,000 users beside a plain loop of the
// directory library over the same entries.
//
// Ours: this process logs in through the configurator's login object, as the wizard does; the
// real Tpx carries the directory requests to an in-process test server whose directory holds the
// users. Each iteration shares that login through a new connection object, takes its users
// collection (which loads as it is handed out) and releases it again.
//
// Floor: the same process calls the directory library directly, in the order the collection
// reads: every (password, user) pair of the "PASSWORD" key, then every (PIN, user) pair of "PIN"
// with a read of that user's password to leave out those listed already.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "configurator/users.h"
#include "configurator_server.h"
#include "dba/correl.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "testing_server/directory_service.h"

namespace {

using configurator::OwnedBstr;

// 10,000 users: most with a password, every tenth with a PIN only, every seventh with both.
constexpr int kUsers = 10000;
constexpr const char* kServer = bench::kConfiguratorServer;

bool IsPinOnly(int i) { return i % 10 == 0; }
bool HasPin(int i) { return IsPinOnly(i) || i % 7 == 0; }

void Store(testing_server::DirectoryService& directory, const std::string& user, const char* key,
           const std::string& value) {
  T_CORREL r;
  std::snprintf(r.domain, sizeof r.domain, "%s", kServer);
  std::snprintf(r.classname, sizeof r.classname, "USER");
  std::snprintf(r.classvalue, sizeof r.classvalue, "%s", user.c_str());
  std::snprintf(r.keyname, sizeof r.keyname, "%s", key);
  std::snprintf(r.keyvalue, sizeof r.keyvalue, "%s", value.c_str());
  directory.Put(r);
}

void SeedUsers(testing_server::DirectoryService& directory) {
  char id[16];
  for (int i = 1; i <= kUsers; ++i) {
    std::snprintf(id, sizeof id, "u%05d", i);
    Store(directory, id, "NAME", "User " + std::to_string(i));
    if (!IsPinOnly(i)) Store(directory, id, "PASSWORD", "pw" + std::to_string(i));
    if (HasPin(i)) Store(directory, id, "PIN", std::to_string(1000 + i));
  }
}

CComPtr<IqelObjects> g_objects;  // the login that every iteration shares

void BM_RefreshUsers(benchmark::State& state) {
  for (auto _ : state) {
    CComPtr<ITpxLogin> login;
    CComPtr<IqelObjects> objects;
    CComPtr<IDynamicCollection> users;
    long count = 0;
    OwnedBstr profile("Office");
    const bool ok = configurator::TpxLogin::CreateInstance(&login) == S_OK && login->Login(profile, &objects) == S_OK &&
                    objects->GetUsers(&users) == S_OK && users->get_Count(&count) == S_OK;
    if (!ok || count != kUsers) {
      state.SkipWithError(("users collection: " + std::to_string(count) + " users").c_str());
      break;
    }
  }
  state.counters["users"] = kUsers;
}
BENCHMARK(BM_RefreshUsers)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DirectoryLoop(benchmark::State& state) {
  constexpr std::uint16_t kLive = 1;
  for (auto _ : state) {
    long count = 0;
    char cv[dba::kClassValueSize] = {}, value[dba::kValueSize] = {};
    while (DBA_DCorrelFindNextObjectA(kServer, "USER", cv, "PASSWORD", value, nullptr, kLive))
      if (value[0]) ++count;
    cv[0] = value[0] = 0;
    while (DBA_DCorrelFindNextObjectA(kServer, "USER", cv, "PIN", value, nullptr, kLive)) {
      char password[dba::kValueSize] = {};
      if (value[0] && !DBA_DCorrelReadEntryA(kServer, "USER", cv, "PASSWORD", password, nullptr, kLive)) ++count;
    }
    if (count != kUsers) {
      state.SkipWithError(("directory loop: " + std::to_string(count) + " users").c_str());
      break;
    }
  }
  state.counters["users"] = kUsers;
}
BENCHMARK(BM_DirectoryLoop)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunConfiguratorBenchmarks(argc, argv, "bench_users_refresh", SeedUsers, g_objects);
}
