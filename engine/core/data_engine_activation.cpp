// TDataEngine: activation and deactivation, and the server of a server engine.
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "engine/core/data_engine.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {

std::atomic<TEngineServerFactory> g_server_factory{nullptr};

}  // namespace

void SetEngineServerFactory(TEngineServerFactory factory) { g_server_factory.store(factory); }

TEngineServerFactory GetEngineServerFactory() { return g_server_factory.load(); }

void TDataEngine::Activate(const TEngineActivation& settings) {
  // The lock protocol picks random lock bytes (rand); processes started together must not
  // pick the same ones.
  const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::srand(static_cast<unsigned>(ticks ^ (ticks >> 32) ^ (uint64_t{CurrentProcessId()} << 16)));
  // Case mapping needs no private copy on this system.
  CopyBeforeCaseMapping = false;
  LockFileName = settings.LockFileName;
  TransferFolder = settings.TransferFolder;
  LockLayout = ComputeLockLayout(LargeFileSupport);
  MaxTableFileSize = LockLayout.MaxTableFileSize;
  MaxRecordCount = LockLayout.MaxRecordCount;
  LoadCustomFunctions();
  if (IsServerEngine && !server_) {
    if (TEngineServerFactory factory = GetEngineServerFactory()) server_ = factory(*this, settings);
  }
  Active = true;
}

void TDataEngine::Deactivate() {
  FreeCustomFunctions();
  server_.reset();
  FreeOsFiles();
  FreeMemoryFiles();
  Active = false;
}

void TDataEngine::StartAdminServer() {
  if (IsServerEngine && server_) server_->StartAdminServer();
}

void TDataEngine::StartMainServer() {
  if (IsServerEngine && server_) server_->StartServer();
}

}  // namespace tavrix
