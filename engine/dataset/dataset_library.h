// Start-up and shutdown of the dataset components: the process's engine component and the
// default session "Default". Nothing runs before main: a program (or a test) calls
// StartTavrixDatasets before it uses any component and StopTavrixDatasets at its end.
#pragma once

namespace tavrix {

class TTavrixSession;

// Creates the engine component and the default session; a second call does nothing.
void StartTavrixDatasets();
// Frees the engine component (and with it the default session); nothing when not started.
void StopTavrixDatasets();
bool TavrixDatasetsStarted();

// The default session; "The dataset library has not been started" before the start-up.
TTavrixSession& DefaultSession();

}  // namespace tavrix
