// TCustomConnection: the base of components that connect datasets to a store (the database
// component). It opens and closes with the before/after events around the heir's DoConnect
// and DoDisconnect, and keeps the datasets registered as its clients, in registration order,
// so that closing can close them.
#pragma once

#include <functional>
#include <vector>

#include "engine/dataset/base/component.h"

namespace tavrix {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  // Heirs disconnect in their own destructors; clients are let go here.
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  // While loading only remembered; Loaded applies it.
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Registers a dataset as a client (once); `on_connect_change` is told of connecting and
  // disconnecting.
  void RegisterClient(TDataSet* dataset, std::function<void(bool connecting)> on_connect_change = {});
  void UnRegisterClient(TDataSet* dataset);
  int DataSetCount() const { return static_cast<int>(clients_.size()); }
  TDataSet* DataSets(int index) const { return clients_.at(static_cast<size_t>(index)).dataset; }

  std::function<void(TCustomConnection&)> BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const = 0;
  void Loaded() override;
  // Tells every client of the change.
  void SendConnectEvent(bool connecting);

 private:
  struct Client {
    TDataSet* dataset;
    std::function<void(bool)> on_connect_change;
  };
  std::vector<Client> clients_;
  bool loaded_connected_ = false;
};

}  // namespace tavrix
