// The engine's remote message: building, encoding, receiving and decoding.
#include "engine/core/remote_message.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/os/growable_buffer.h"
#include "engine/os/tcp_socket.h"

namespace tavrix {

namespace {

// Longest single wait, and so roughly how long a set `stop` can go unnoticed.
constexpr int32_t kStopPollMs = 200;

[[noreturn]] void RaiseMessageError() { RaiseEngineError(TAVRIX_UNCOMPRESS); }

// Waits up to `wait_ms` for data, looking at `stop` between slices.
bool WaitForData(TTcpSocket& socket, int32_t wait_ms, const std::atomic<bool>* stop) {
  // The deadline is fixed once, so the slices do not add up past it: a wait of 500 ms runs as
  // about 200, 200 and 100. A wait of 0 still polls the socket once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    // Looked at before the socket, so a set `stop` ends the wait even when data is ready.
    if (stop && stop->load()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int32_t slice = static_cast<int32_t>(std::clamp<int64_t>(left.count(), 0, kStopPollMs));
    if (socket.WaitForData(slice)) return true;
    // The slice just waited already covered all that was left.
    if (left.count() <= kStopPollMs) return false;
  }
}

}  // namespace

// With level 6 set and a new enough peer, 16 bytes go plain, 1024 bytes at level 1 and 1025 bytes
// at level 6. A configured 0 stays 0.
uint8_t ChooseMessageLevel(int64_t peer_version, uint8_t configured, int32_t payload_size) {
  if (peer_version >= kSizedCompressionVersion && configured != 0) {
    if (payload_size <= 16) return 0;
    if (payload_size <= 1024) return 1;
  }
  return configured;
}

uint8_t CompressionByte(uint8_t applied, uint8_t configured) {
  // Packs both levels into one byte when they differ: applied 1 with configured 6 gives 61,
  // applied 0 gives 60, and applied 6 is just 6.
  return applied == configured ? applied : static_cast<uint8_t>(applied + 10 * configured);
}

uint8_t AppliedLevel(uint8_t compression_byte) {
  // Undoes the packing: 61 gives 1, and a single digit stands for both levels.
  return compression_byte < 10 ? compression_byte : compression_byte % 10;
}

uint8_t ConfiguredLevel(uint8_t compression_byte) {
  return compression_byte < 10 ? compression_byte : compression_byte / 10;
}

void TRemoteMessage::Begin() {
  // The header stays zero until Encode fills it, as the sizes are not known before then.
  bytes_.assign(kMessageHeaderSize, 0);
  position_ = kMessageHeaderSize;
}

void TRemoteMessage::WriteItem(const void* bytes, int32_t length) {
  uint8_t prefix[4];
  StoreLE32(prefix, static_cast<uint32_t>(length));
  bytes_.insert(bytes_.end(), prefix, prefix + 4);
  const auto* data = static_cast<const uint8_t*>(bytes);
  // An empty item is its length prefix alone, and `bytes` may then be null.
  if (length > 0) bytes_.insert(bytes_.end(), data, data + length);
}

void TRemoteMessage::WriteInt16(int16_t value) {
  uint8_t bytes[2];
  StoreLE16(bytes, static_cast<uint16_t>(value));
  WriteItem(bytes, 2);
}

void TRemoteMessage::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, static_cast<uint32_t>(value));
  WriteItem(bytes, 4);
}

void TRemoteMessage::WriteInt64(int64_t value) {
  uint8_t bytes[8];
  StoreLE64(bytes, static_cast<uint64_t>(value));
  WriteItem(bytes, 8);
}

// Turns the message into its wire form in place, so it is done once per message; the next one
// starts with Begin.
void TRemoteMessage::Encode(TDataEngine& engine, uint16_t code, uint8_t configured_level, int64_t peer_version,
                            TCryptoContext* cipher) {
  // A buffer emptied by Trim becomes a valid message without payload.
  if (bytes_.size() < static_cast<size_t>(kMessageHeaderSize)) Begin();
  int32_t payload = static_cast<int32_t>(bytes_.size()) - kMessageHeaderSize;
  // Chosen from the plain size, before compression changes it.
  const uint8_t level = ChooseMessageLevel(peer_version, configured_level, payload);
  if (level != 0) {
    std::vector<uint8_t> packed =
        engine.Compress(std::span<const uint8_t>(bytes_).subspan(kMessageHeaderSize), level);
    bytes_.resize(kMessageHeaderSize);
    bytes_.insert(bytes_.end(), packed.begin(), packed.end());
    payload = static_cast<int32_t>(packed.size());
  }
  // The header counts towards the rounding: a payload of 10 gives 37, sent as 40 with three zero
  // bytes.
  const int32_t total = static_cast<int32_t>(RoundUpToMultiple(int64_t{kMessageHeaderSize} + payload, 8));
  bytes_.resize(static_cast<size_t>(total), 0);
  std::memcpy(bytes_.data(), engine.SignatureDigest().data(), 16);
  StoreLE32(bytes_.data() + 16, static_cast<uint32_t>(total));
  bytes_[20] = CompressionByte(level, configured_level);
  StoreLE16(bytes_.data() + 21, code);
  // The payload length leaves the padding out, which is how the receiver knows where to cut.
  StoreLE32(bytes_.data() + 23, static_cast<uint32_t>(payload));
  // Comes last, since it covers header fields written above. The first 20 bytes stay plain so that
  // the receiver can check signature and length before deciphering.
  if (cipher) engine.EncryptBuffer(*cipher, std::span<uint8_t>(bytes_).subspan(20));
}

TReceiveResult TRemoteMessage::Receive(TDataEngine& engine, TTcpSocket& socket, int32_t first_wait_ms,
                                       int32_t wait_ms, int32_t max_size, const std::atomic<bool>* stop,
                                       const TReceiveProgress& progress) {
  // Until Decode sets the position behind the header, reading an item raises.
  position_ = 0;
  bytes_.resize(20);
  // Only this wait can end in TimedOut, with nothing taken from the socket yet. Silence or a
  // `stop` later on gives Failed, because part of the message is already consumed.
  if (!WaitForData(socket, first_wait_ms, stop)) return TReceiveResult::TimedOut;
  if (progress) progress(0, 0);
  // The signature and the length arrive in as many pieces as the network makes of them.
  int32_t count = 0;
  while (count < 20) {
    // The first round skips the wait, as data is known to be there.
    if (count > 0 && !WaitForData(socket, first_wait_ms, stop)) return TReceiveResult::Failed;
    const int32_t got = socket.ReceiveSome(bytes_.data() + count, 20 - count);
    if (got <= 0) return TReceiveResult::Failed;
    count += got;
    // True only in the round that completes the 16 signature bytes. With pieces of 10, 8 and 2
    // bytes the check runs after the second, so a wrong peer is dropped without waiting for the
    // length.
    if (count >= 16 && count - got < 16) {
      TMD5Digest digest;
      std::memcpy(digest.data(), bytes_.data(), 16);
      if (!engine.IsAcceptedSignatureDigest(digest)) return TReceiveResult::Failed;
    }
  }
  const auto total = static_cast<int32_t>(LoadLE32(bytes_.data() + 16));
  // Lengths of 2^31 and more turn negative in the cast and fail the lower bound. This stands
  // before the buffer grows.
  if (total < kMessageHeaderSize || total > max_size) return TReceiveResult::Failed;
  while (count < total) {
    if (!WaitForData(socket, wait_ms, stop)) return TReceiveResult::Failed;
    // The buffer is enlarged by one chunk at a time, so a large announced total costs memory only
    // as its bytes come in.
    const int32_t want = std::min(total - count, kSocketChunk);
    if (bytes_.size() < static_cast<size_t>(count + want)) bytes_.resize(static_cast<size_t>(count + want));
    const int32_t got = socket.ReceiveSome(bytes_.data() + count, want);
    if (got <= 0) return TReceiveResult::Failed;
    count += got;
    if (progress) progress(count, total);
  }
  bytes_.resize(static_cast<size_t>(total));
  return TReceiveResult::Received;
}

void TRemoteMessage::Decode(TDataEngine& engine, TCryptoContext* cipher, int32_t max_size) {
  position_ = 0;
  const int32_t total = static_cast<int32_t>(bytes_.size());
  if (total < kMessageHeaderSize) RaiseMessageError();
  // Must start at the same byte 20 as in Encode, and before the fields from there on are read.
  if (cipher) engine.DecryptBuffer(*cipher, std::span<uint8_t>(bytes_).subspan(20));
  // Both levels a compression byte carries are 0..9; a larger one would become the level of
  // every reply to this peer.
  if (bytes_[20] > 99) RaiseMessageError();
  const auto payload = static_cast<int32_t>(LoadLE32(bytes_.data() + 23));
  // The payload may be shorter than the space after the header, the difference being padding.
  if (payload < 0 || payload > total - kMessageHeaderSize) RaiseMessageError();
  if (AppliedLevel(bytes_[20]) != 0) {
    std::vector<uint8_t> plain;
    const auto packed = std::span<const uint8_t>(bytes_).subspan(kMessageHeaderSize, static_cast<size_t>(payload));
    // The header is taken off the limit so that the inflated message as a whole stays within
    // `max_size`.
    const size_t limit = static_cast<size_t>(max_size - kMessageHeaderSize);
    if (!engine.Decompress(packed, limit, plain)) RaiseMessageError();
    bytes_.resize(kMessageHeaderSize);
    bytes_.insert(bytes_.end(), plain.begin(), plain.end());
  } else {
    // Cuts the padding: a total of 40 with a payload of 10 shrinks to 37.
    bytes_.resize(static_cast<size_t>(kMessageHeaderSize + payload));
  }
  const auto plain_size = static_cast<int32_t>(bytes_.size());
  // The header now describes the plain message, because Total() bounds the item reads. The
  // compression byte is kept, so the peer's levels can still be asked for.
  StoreLE32(bytes_.data() + 16, static_cast<uint32_t>(plain_size));
  StoreLE32(bytes_.data() + 23, static_cast<uint32_t>(plain_size - kMessageHeaderSize));
  position_ = kMessageHeaderSize;
}

uint16_t TRemoteMessage::Code() const {
  // The 0 for a short buffer equals REQUEST_CONNECTPARAMS, so it does not by itself tell that
  // there is no message.
  return bytes_.size() >= static_cast<size_t>(kMessageHeaderSize) ? LoadLE16(bytes_.data() + 21) : 0;
}

int32_t TRemoteMessage::Total() const {
  return bytes_.size() >= 20 ? static_cast<int32_t>(LoadLE32(bytes_.data() + 16)) : 0;
}

int32_t TRemoteMessage::PayloadLength() const {
  return bytes_.size() >= static_cast<size_t>(kMessageHeaderSize) ? static_cast<int32_t>(LoadLE32(bytes_.data() + 23))
                                                                   : 0;
}

std::span<const uint8_t> TRemoteMessage::TakeItem(int32_t capacity) {
  // Bounded by the real buffer as well as by the header's total, so a total that is too large
  // cannot lead past the end.
  const int32_t end = std::min<int32_t>(Total(), static_cast<int32_t>(bytes_.size()));
  if (position_ < kMessageHeaderSize || end - position_ < 4) RaiseMessageError();
  const auto length = static_cast<int32_t>(LoadLE32(bytes_.data() + position_));
  // Written as a subtraction so that a huge length cannot overflow. With the position at 27 and
  // the end at 37, a length of 6 just fits. The position moves only after the checks pass.
  if (length < 0 || length > end - position_ - 4 || length > capacity) RaiseMessageError();
  const auto item = std::span<const uint8_t>(bytes_).subspan(static_cast<size_t>(position_ + 4), static_cast<size_t>(length));
  position_ += 4 + length;
  // The span points into the message's buffer and is valid only until that changes.
  return item;
}

int32_t TRemoteMessage::ReadItem(void* destination, int32_t capacity) {
  const auto item = TakeItem(capacity);
  auto* out = static_cast<uint8_t*>(destination);
  if (!item.empty()) std::memcpy(out, item.data(), item.size());
  // A shorter item is thus widened with zeros: ReadInt32 on a two-byte item FF FF gives 65535, not
  // -1.
  if (static_cast<size_t>(capacity) > item.size())
    std::memset(out + item.size(), 0, static_cast<size_t>(capacity) - item.size());
  return static_cast<int32_t>(item.size());
}

uint8_t TRemoteMessage::ReadByte() {
  uint8_t value = 0;
  ReadItem(&value, 1);
  return value;
}

int16_t TRemoteMessage::ReadInt16() {
  uint8_t bytes[2];
  ReadItem(bytes, 2);
  return static_cast<int16_t>(LoadLE16(bytes));
}

int32_t TRemoteMessage::ReadInt32() {
  uint8_t bytes[4];
  ReadItem(bytes, 4);
  return static_cast<int32_t>(LoadLE32(bytes));
}

int64_t TRemoteMessage::ReadSizedInt() {
  uint8_t bytes[8];
  // Unlike the fixed reads, this one extends the sign from the item's own width, so two bytes FF
  // FF give -1. A length such as 0 or 3 raises.
  switch (ReadItem(bytes, sizeof bytes)) {
    case 1:
      return static_cast<int8_t>(bytes[0]);
    case 2:
      return static_cast<int16_t>(LoadLE16(bytes));
    case 4:
      return static_cast<int32_t>(LoadLE32(bytes));
    case 8:
      return static_cast<int64_t>(LoadLE64(bytes));
    default:
      RaiseMessageError();
  }
}

int64_t TRemoteMessage::ReadInt64() {
  uint8_t bytes[8];
  ReadItem(bytes, 8);
  return static_cast<int64_t>(LoadLE64(bytes));
}

std::string TRemoteMessage::ReadText(int32_t max_length) {
  // A text longer than `max_length` raises instead of being cut.
  const auto item = TakeItem(max_length);
  return std::string(item.begin(), item.end());
}

void TRemoteMessage::Trim() {
  std::vector<uint8_t> fresh;
  fresh.reserve(kMessageBufferKeep);
  // Swapping in a new vector is what frees the memory, as clearing or shrinking the size would
  // keep the capacity. The message is empty afterwards and its former content is gone.
  bytes_.swap(fresh);
  position_ = 0;
}

}  // namespace tavrix
