/*
 * Opens and closes a connection around the heir's work and keeps a two-way link with its client
 * datasets: clients_ here, connection_ in the dataset. SetConnected runs the whole sequence;
 * during loading it only stores the wish, which Loaded carries out.
 */
#include "engine/dataset/base/connection.h"

#include <algorithm>

#include "engine/dataset/base/dataset.h"

namespace tavrix {

TCustomConnection::~TCustomConnection() {
  MarkDestroying();
  for (Client& client : clients_)
    if (client.dataset->connection_ == this) client.dataset->connection_ = nullptr;
  clients_.clear();
}

void TCustomConnection::SetConnected(bool connected) {
  if (IsLoading()) {
    loaded_connected_ = connected;
    return;
  }
  if (connected == GetConnected()) return;
  if (connected) {
    if (BeforeConnect) BeforeConnect(*this);
    // If this throws, neither the clients nor AfterConnect are told.
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    // Clients are told before DoDisconnect, so they can still finish their work on the open
    // connection.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (loaded_connected_) SetConnected(true);
}

void TCustomConnection::RegisterClient(TDataSet* dataset, std::function<void(bool)> on_connect_change) {
  if (dataset == nullptr) return;
  // Registering the same dataset again keeps the first callback.
  for (const Client& client : clients_)
    if (client.dataset == dataset) return;
  clients_.push_back(Client{dataset, std::move(on_connect_change)});
  dataset->connection_ = this;
}

void TCustomConnection::UnRegisterClient(TDataSet* dataset) {
  std::erase_if(clients_, [dataset](const Client& client) { return client.dataset == dataset; });
  if (dataset != nullptr && dataset->connection_ == this) dataset->connection_ = nullptr;
}

// Goes through a copy of the list, so a callback may register or unregister clients.
void TCustomConnection::SendConnectEvent(bool connecting) {
  for (const Client& client : std::vector<Client>(clients_))
    if (client.on_connect_change) client.on_connect_change(connecting);
}

}  // namespace tavrix
