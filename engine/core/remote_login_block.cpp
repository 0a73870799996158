// Enciphered blocks of the login exchange.
#include "engine/core/remote_login_block.h"

#include <algorithm>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/md5.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {
// Serves both the sender's padding and the receiver's length check, so the two sides must agree on
// it.
constexpr size_t kCipherBlock = 8;

// Wipes the bytes it held when it goes.
struct TWipedBytes {
  std::vector<uint8_t> bytes;
  // The size is fixed here and should stay so: growing the vector would move the bytes and leave
  // the old copy unwiped.
  explicit TWipedBytes(size_t size) : bytes(size, 0) {}
  ~TWipedBytes() {
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
    // about to be freed.
    volatile uint8_t* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
  }
  // The view points into `bytes` and ends with this object.
  std::string_view View() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};
}  // namespace

void WriteCipheredBlock(TDataEngine& engine, TCryptoContext& cipher, TRemoteMessage& message,
                        const TSecretText& plain) {
  const std::string& text = plain.Reveal();
  // Rounds up to whole cipher blocks: 9 bytes of text give (9 + 7) / 8 * 8 = 16, the last 7 being
  // zeros. The length sent is this padded one, so the content must carry its own lengths if the
  // reader needs them.
  const size_t size = (text.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
  TWipedBytes block(size);
  std::copy(text.begin(), text.end(), block.bytes.begin());
  engine.EncryptBuffer(cipher, block.bytes);
  message.WriteInt32(static_cast<int32_t>(size));
  message.WriteItem(block.bytes.data(), static_cast<int32_t>(size));
}

TSecretText ReadCipheredBlock(TDataEngine& engine, TCryptoContext& cipher, TRemoteMessage& message,
                              int32_t max_size) {
  const int32_t size = message.ReadInt32();
  // Checked before the buffer is allocated. With a limit of 16, the sizes 0, 8 and 16 pass.
  if (size < 0 || size > max_size || size % static_cast<int32_t>(kCipherBlock) != 0)
    RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  TWipedBytes block(static_cast<size_t>(size));
  // ReadItem zero-fills a short item, so its length is compared with the announced one to catch
  // missing bytes.
  if (message.ReadItem(block.bytes.data(), size) != size) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  engine.DecryptBuffer(cipher, block.bytes);
  return TSecretText(block.View());
}

TSecretText MakeLoginBlock(const std::string& user_name, const TSecretText& password) {
  // Cut to 255 because each length travels in a single byte.
  const std::string user = user_name.substr(0, 255);
  const std::string_view secret = std::string_view(password.Reveal()).substr(0, 255);
  std::string text;
  // Reserving the full size keeps the appends from reallocating, which would leave copies of the
  // password in freed memory. User "ann" with password "pw" gives 3, ann, 2, pw: 7 bytes.
  text.reserve(2 + user.size() + secret.size());
  text.push_back(static_cast<char>(user.size()));
  text += user;
  text.push_back(static_cast<char>(secret.size()));
  text += secret;
  TSecretText block(text);
  std::fill(text.begin(), text.end(), '\0');
  return block;
}

bool ParseLoginBlock(const TSecretText& block, std::string& user_name, TSecretText& password) {
  const std::string_view bytes = block.Reveal();
  if (bytes.empty()) return false;
  // The cast matters: as a signed char, a length above 127 would turn negative.
  const size_t user_length = static_cast<unsigned char>(bytes[0]);
  // Makes sure the second length byte exists before it is read. Bytes left after the password are
  // accepted, since the cipher padding adds them. On false, both outputs are untouched.
  if (1 + user_length + 1 > bytes.size()) return false;
  const size_t password_length = static_cast<unsigned char>(bytes[1 + user_length]);
  if (2 + user_length + password_length > bytes.size()) return false;
  user_name.assign(bytes.substr(1, user_length));
  password = TSecretText(bytes.substr(2 + user_length, password_length));
  return true;
}

TSecretText NewReconnectSecret() {
  // The 16 bytes are two whole cipher blocks, so the secret crosses the wire without padding.
  TWipedBytes bytes(static_cast<size_t>(kReconnectSecretSize));
  FillRandom(bytes.bytes.data(), bytes.bytes.size());
  return TSecretText(bytes.View());
}

TSecretText MakeReconnectProof(const TSecretText& secret, uint64_t attempt) {
  constexpr size_t kMd5Block = 64;
  TWipedBytes key(kMd5Block);
  // A 16-byte secret fills the start of the key and the other 48 bytes stay zero.
  std::copy_n(secret.Reveal().begin(), std::min(secret.Reveal().size(), kMd5Block), key.bytes.begin());
  TWipedBytes proof(static_cast<size_t>(kReconnectProofSize));
  // Lowest byte first: attempt 258 is stored as 2, 1, then six zeros.
  for (size_t i = 0; i < 8; ++i) proof.bytes[i] = static_cast<uint8_t>(attempt >> (8 * i));
  // HMAC (RFC 2104) over the attempt number.
  TMD5Digest inner{};
  TMD5Context context;
  TWipedBytes pad(kMd5Block);
  for (size_t i = 0; i < kMd5Block; ++i) pad.bytes[i] = key.bytes[i] ^ 0x36;
  MD5Init(context);
  MD5Update(context, pad.bytes.data(), kMd5Block);
  // Only the 8 number bytes are hashed; the rest of `proof` is still empty here.
  MD5Update(context, proof.bytes.data(), 8);
  MD5Final(context, inner);
  for (size_t i = 0; i < kMd5Block; ++i) pad.bytes[i] = key.bytes[i] ^ 0x5c;
  TMD5Digest outer{};
  MD5Init(context);
  MD5Update(context, pad.bytes.data(), kMd5Block);
  MD5Update(context, inner.data(), inner.size());
  MD5Final(context, outer);
  // The digest's 16 bytes follow the number, which fills the 24 exactly.
  std::copy(outer.begin(), outer.end(), proof.bytes.begin() + 8);
  return TSecretText(proof.View());
}

uint64_t ReconnectProofAttempt(const TSecretText& proof) {
  const std::string& bytes = proof.Reveal();
  // Reads the number without checking the digest; that takes a comparison with
  // MakeReconnectProof's result.
  if (bytes.size() < 8) return 0;
  uint64_t attempt = 0;
  for (size_t i = 0; i < 8; ++i) attempt |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return attempt;
}

}  // namespace tavrix
