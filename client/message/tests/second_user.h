// A second user of the test messaging server for the delivery cases: the server's options that
// deliver what it takes to the sessions of its users, and a test client logged in as the user.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/provider_env.h"
#include "testing_server/messaging_server.h"

namespace message_test {

inline testing_server::Options DeliveringServer() {
  testing_server::Options options;
  options.deliver_locally = true;
  return options;
}

// The user added to the server and a test client (the communications applet, which takes
// documents) attached and logged in as it; null when the client could not log in.
inline std::unique_ptr<e2e::TestClient> SecondUser(testing_server::MessagingServer& server, const char* program,
                                                   const std::string& name) {
  testing_server::User user;
  user.name = name;  // any key
  server.AddUser(user);
  auto client = std::make_unique<e2e::TestClient>(program, "Zovaderoriviza");
  if (!client->Do("attach TESTSRV", "attach ok") || !client->Do("login " + name + " secret", "login ok")) {
    ADD_FAILURE() << client->output();
    return nullptr;
  }
  return client;
}

}  // namespace message_test
