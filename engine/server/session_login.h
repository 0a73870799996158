// The login side of the main port's connection thread: login, logout, and the re-connect
// secret that a login hands out.
#pragma once

#include "engine/core/secret_text.h"

namespace tavrix {

class TBaseThread;

// The re-connect proof of a re-connect request (its last items); empty when it has none.
TSecretText ReadSecretBlock(TBaseThread& thread);

}  // namespace tavrix
