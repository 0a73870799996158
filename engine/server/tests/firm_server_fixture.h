// A server in the test process on 127.0.0.1 with two users ("Kasa", password "kasa-1", and
// "Muhasebe", "muh-1") and two databases: "FIRMA", on which Kasa has the rights the test
// gives, and "GIZLI", on which nobody has an entry.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/server/data_server.h"
#include "engine/server/tests/loopback_server_helpers.h"
#include "test_support/temp_folder.h"

namespace tavrix::testing {

class TFirmServerTest : public ::testing::Test {
 protected:
  explicit TFirmServerTest(TRightsSet kasa_rights) {
    // Activated first, as a running server's engine is: the lock layout comes with activation.
    engine_.Activate(TEngineActivation{});
    PrepareLoopbackServer(engine_, log_, settings_, folder_.File("server"));
    server_ = std::make_unique<TDataServer>(engine_, settings_);
    TConfiguration& configuration = server_->Configuration();
    configuration.AddUser("Kasa", TSecretText("kasa-1"), "", false, 4);
    configuration.AddUser("Muhasebe", TSecretText("muh-1"), "", false, 4);
    bool failed = false;
    EXPECT_TRUE(configuration.AddDatabase("FIRMA", "", folder_.File("firma"), failed));
    EXPECT_TRUE(configuration.AddDatabase("GIZLI", "", folder_.File("gizli"), failed));
    configuration.AddDatabaseUser("FIRMA", "Kasa", kasa_rights);
    server_->StartServer();
  }
  TRemoteSettings Client() {
    TRemoteSettings client;
    client.Address = "127.0.0.1";
    client.Port = server_->MainPort();
    client.Timeout = 10;
    return client;
  }
  // The server's sessions reach `count` (a logout is served after the client let go).
  bool WaitForSessions(int32_t count) {
    for (int i = 0; i < 250; ++i) {
      if (server_->SessionCount() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The engine session of the server's first session.
  TDataSession& OnlyEngineSession() {
    TDataServer::TSessionInfo info;
    EXPECT_TRUE(server_->GetSessionInfo(1, info));
    return *info.Session->EngineSession;
  }

  TempFolder folder_;
  TDataEngine engine_;
  TLogBook log_;
  TEngineActivation settings_;
  std::unique_ptr<TDataServer> server_;
};

}  // namespace tavrix::testing
