/*
 * Starts and stops the dataset components behind one process-wide flag, which is set only after
 * the engine and its default session both exist. Stopping gives back the one acquisition that
 * starting took.
 */
#include "engine/dataset/dataset_library.h"

#include <memory>
#include <stdexcept>

#include "engine/dataset/engine_component.h"
#include "engine/dataset/session_component.h"

namespace tavrix {

namespace {

bool g_started = false;

}  // namespace

void StartTavrixDatasets() {
  if (g_started) return;
  TTavrixEngine& engine = TTavrixEngine::Acquire();
  try {
    auto session = std::make_unique<TTavrixSession>();
    session->SetSessionName("Default");
    engine.SetDefaultSession(session.get());
    engine.AdoptSession(std::move(session));
  } catch (...) {
    // Gives back the acquisition made above, so a failed start leaves the count as it was and can
    // be retried.
    TTavrixEngine::Release();
    throw;
  }
  g_started = true;
}

void StopTavrixDatasets() {
  if (!g_started) return;
  g_started = false;
  TTavrixEngine::Release();
}

bool TavrixDatasetsStarted() { return g_started; }

TTavrixSession& DefaultSession() {
  TTavrixEngine* engine = GetEngineComponent();
  if (engine == nullptr || engine->DefaultSession() == nullptr)
    throw std::logic_error("The dataset library has not been started");
  return *engine->DefaultSession();
}

}  // namespace tavrix
