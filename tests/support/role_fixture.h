// A real server with one signed-in account per role, each named after its
// role and made in this order: admin, supervisor, employee, viewer.
#pragma once

#include <gtest/gtest.h>

#include "test_server.h"

namespace dremo::testing {

class RoleFixture : public ::testing::Test {
 protected:
  TestServer server;
  TestServer::Account admin = server.account("admin", "admin");
  TestServer::Account supervisor = server.account("supervisor", "supervisor");
  TestServer::Account employee = server.account("employee", "employee");
  TestServer::Account viewer = server.account("viewer", "viewer");
};

}  // namespace dremo::testing
