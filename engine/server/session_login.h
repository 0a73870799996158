// The login side of the main port's connection thread: login, logout, and the re-connect
// secret that a login hands out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/secret_text.h"

namespace tavrix {

class TBaseThread;

// The re-connect proof of a re-connect request (its last items); empty when it has none.
TSecretText ReadSecretBlock(TBaseThread& thread);
// Reads the client items of a connect request (with `handle`, of a re-connect request, whose
// session handle comes second) into the connection.
void ReadClientItems(TBaseThread& thread, uint32_t* handle = nullptr);
// Asks `attach` again while it answers busy (the connection that still held the session has
// been closed and lets go within a few tries); its last answer.
void* AttachWhenFree(TBaseThread& thread, const std::function<void*(bool& busy)>& attach);
// The user name and password of a login request's block; false when the block holds no two texts.
bool ReadLoginBlock(TBaseThread& thread, std::string& user_name, TSecretText& password);

}  // namespace tavrix
