// The engine's remote message, shared by the remote session (client) and the database server:
// a 27-byte header (signature digest, total length, compression byte, request code or reply
// status, payload length), items of a 32-bit length and that many bytes, padding to a
// multiple of 8, the payload compressed at a level chosen by its size and the whole enciphered
// from byte 20 (a tail under 8 bytes stays plain).
//
// Everything the peer sends is checked before it is used: a total length below the header or
// above the receiver's limit, a payload length that does not fit the message, an item that
// runs past the payload or past its destination, and a payload that inflates past the limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/engine_hooks.h"

namespace tavrix {

class TDataEngine;
class TTcpSocket;

inline constexpr int64_t kEngineVersion = 42400;
inline constexpr int32_t kMessageHeaderSize = 27;
// Capacity each message buffer returns to after a request.
inline constexpr int32_t kMessageBufferKeep = 65528;
// Default of the largest message (total, and plain payload after inflating) a peer accepts.
inline constexpr int32_t kDefaultMaxMessageSize = 64 * 1024 * 1024;
// Peers from this version on get small payloads plain or at level 1.
inline constexpr int64_t kSizedCompressionVersion = 41100;
// Peers from this version on get the line and column of an error.
inline constexpr int64_t kErrorPositionVersion = 40900;

// Request codes of the frame and of connecting.
inline constexpr uint16_t REQUEST_CONNECTPARAMS = 0;
inline constexpr uint16_t REQUEST_PING = 1;
inline constexpr uint16_t REQUEST_RECONNECT = 10;
inline constexpr uint16_t REQUEST_LOGIN = 20;
inline constexpr uint16_t REQUEST_LOGOUT = 30;
inline constexpr uint16_t REQUEST_SESSIONPARAMS = 40;
inline constexpr uint16_t REQUEST_CALLBACKRESPONSE = 780;
// Reply status of a call-back: the server asks the client something in the middle of a request.
inline constexpr uint16_t kCallbackStatus = 11284;
// Call-back kind 7, a server procedure's progress (status text, percent, flag), carries a
// continue flag both ways: the server sends 1 while the procedure goes on, and the client
// answers 1 to let it go on, 0 to stop it. The percent is sent as 16 bits and read by its
// item's length.
inline constexpr int16_t kProcedureProgressCallbackKind = 7;

// The level applied to a payload of `payload_size` bytes when the sender is set to
// `configured` and the peer runs `peer_version`.
uint8_t ChooseMessageLevel(int64_t peer_version, uint8_t configured, int32_t payload_size);
// The header's compression byte for that choice.
uint8_t CompressionByte(uint8_t applied, uint8_t configured);
// The level a compression byte says the payload carries, and the sender's configured level.
uint8_t AppliedLevel(uint8_t compression_byte);
uint8_t ConfiguredLevel(uint8_t compression_byte);

enum class TReceiveResult { Received, TimedOut, Failed };

// Told (0, 0) when a message starts to arrive, then the bytes received of its total.
using TReceiveProgress = std::function<void(int32_t received, int32_t total)>;

class TRemoteMessage {
 public:
  // ---- building ----
  // An empty message: the header's 27 bytes, no payload.
  void Begin();
  void WriteItem(const void* bytes, int32_t length);
  void WriteByte(uint8_t value) { WriteItem(&value, 1); }
  void WriteInt16(int16_t value);
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteText(const std::string& text) { WriteItem(text.data(), static_cast<int32_t>(text.size())); }
  // Compresses, fills the header, pads and enciphers (when `cipher` is given).
  void Encode(TDataEngine& engine, uint16_t code, uint8_t configured_level, int64_t peer_version,
              TCryptoContext* cipher);

  // ---- receiving and reading ----
  // Receives one whole message. The waits for its first byte and for its length are bounded
  // by `first_wait_ms`, every later wait by `wait_ms`; `stop` (may be null) ends the waits
  // early with TimedOut. Failed for a wrong signature, a total outside 27..max_size, or a
  // close or silence before the total arrived. The buffer grows only as bytes arrive.
  TReceiveResult Receive(TDataEngine& engine, TTcpSocket& socket, int32_t first_wait_ms, int32_t wait_ms,
                         int32_t max_size, const std::atomic<bool>* stop, const TReceiveProgress& progress = {});
  // Deciphers (when `cipher` is given) and inflates; raises engine error 15002 when the
  // compression byte is above 99 (a level past 9), the payload length does not fit the
  // message, or the payload does not inflate within max_size.
  void Decode(TDataEngine& engine, TCryptoContext* cipher, int32_t max_size);
  uint16_t Code() const;
  uint8_t CompressionByteOf() const { return bytes_.size() > 20 ? bytes_[20] : 0; }
  int32_t Total() const;
  int32_t PayloadLength() const;
  // The next item into `destination` (capacity bytes, the rest zero-filled); its length.
  // Engine error 15002 when it runs past the payload or is longer than the destination.
  int32_t ReadItem(void* destination, int32_t capacity);
  uint8_t ReadByte();
  int16_t ReadInt16();
  int32_t ReadInt32();
  int64_t ReadInt64();
  // A whole number of 1, 2, 4 or 8 bytes, read by its item's own length (signed): for items
  // whose width peers disagree on, such as a call-back's percent.
  int64_t ReadSizedInt();
  std::string ReadText(int32_t max_length = 255);
  bool AtEnd() const { return position_ >= Total(); }
  // Payload bytes not yet read (item lengths included).
  int32_t Remaining() const { return AtEnd() ? 0 : Total() - position_; }

  // ---- buffer ----
  std::vector<uint8_t>& Bytes() { return bytes_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Back to kMessageBufferKeep bytes of capacity, so a large message does not keep its memory.
  void Trim();
  void Swap(TRemoteMessage& other) noexcept {
    bytes_.swap(other.bytes_);
    std::swap(position_, other.position_);
  }

 private:
  std::span<const uint8_t> TakeItem(int32_t capacity);
  std::vector<uint8_t> bytes_;
  int32_t position_ = 0;
};

}  // namespace tavrix
