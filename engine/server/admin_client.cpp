/*
 * Puts one administration request at a time on the connection and leaves the answer in the
 * connection's reply message, which Names reads out as a list.
 */
#include "engine/server/admin_client.h"

namespace tavrix {

TRemoteMessage& TAdminClient::Call(uint16_t code, const TWriter& write) {
  auto guard = connection_.Lock();
  TRemoteMessage& request = connection_.BeginRequest();
  if (write) write(request);
  // Never resent: REQUEST_ADDUSER carried out twice would fail as a duplicate.
  connection_.CheckReplyError(connection_.SendAndReceive(code, TResend::Never));
  return connection_.Reply();
}

std::vector<std::string> TAdminClient::Names(uint16_t code, const TWriter& write) {
  return ReadNameList(Call(code, write));
}

TRemoteMessage& TAdminClient::CallWith(uint16_t code, const std::string& name) {
  return Call(code, [&](TRemoteMessage& m) { m.WriteText(name); });
}

}  // namespace tavrix
