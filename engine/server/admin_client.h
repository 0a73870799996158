// TAdminClient: the client side of the administration port, over a remote connection (which
// the administration server accepts only enciphered). One request at a time: Call writes the
// request's items, sends it and raises the server's error, else leaves the reply to be read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/remote_connection.h"
#include "engine/server/admin_items.h"

namespace tavrix {

class TAdminClient {
 public:
  TAdminClient(TDataEngine& engine, TRemoteSettings settings) : connection_(engine, std::move(settings)) {}

  void Login(const std::string& user_name, const TSecretText& password) { connection_.Login(user_name, password); }
  void Logout() { connection_.Logout(); }
  TRemoteConnection& Connection() { return connection_; }

  using TWriter = std::function<void(TRemoteMessage&)>;
  // The reply, positioned at its first item; valid until the next call.
  TRemoteMessage& Call(uint16_t code, const TWriter& write = {});
  // A request whose reply is a name list.
  std::vector<std::string> Names(uint16_t code, const TWriter& write = {});
  // A request with one text item (a name).
  TRemoteMessage& CallWith(uint16_t code, const std::string& name);

 private:
  TRemoteConnection connection_;
};

}  // namespace tavrix
