// The byte stream in which expression trees travel between a remote client and the
// database server: a filter from client to server, the expression of a field definition
// from server to client. Streams come from the network, so reading checks every length
// and limit and fails with an engine error instead of trusting the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/expr/expr_tree.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

// Limits of a tree read from a stream.
inline constexpr int32_t kMaxStreamArguments = 65535;
inline constexpr int32_t kMaxStreamDepth = kMaxExpressionDepth;

// Bytes of one stream item holding n bytes of data.
constexpr int32_t ItemSize(int32_t n) { return n + 4; }

// Bytes of the record of one node.
int32_t NodeRecordSize(const TExpToken& node);

// Writes the tree into `buffer` (replacing its contents) and returns the byte count;
// an absent tree writes nothing and gives 0. An absent argument throws
// std::invalid_argument (the parser never makes one). With
// `old_peer_kinds` the kinds are written in the numbering of old peers (the tree itself
// is left unchanged).
int32_t WriteExpressionTree(const TExpToken* root, std::vector<uint8_t>& buffer, bool old_peer_kinds = false);

// Rebuilds a tree from a stream; no bytes give no tree. A stream that does not hold
// exactly one well-formed tree raises `error_code` with a message that names the fault.
// With `old_peer_kinds` the kinds are read in the numbering of old peers.
TExpTreePtr ReadExpressionTree(std::span<const uint8_t> bytes, bool old_peer_kinds = false,
                               uint16_t error_code = TAVRIX_REMOTEINVREQUEST);

}  // namespace tavrix
