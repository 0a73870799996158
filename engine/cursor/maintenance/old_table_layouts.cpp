/*
 * Decodes the headers, field definitions and index descriptors of tables of versions 0 to 5 from
 * fixed byte offsets, and builds a data header in the current layout from them. The version byte
 * found by ParseOldDataHeader has to be known first, because it selects the sizes and offsets in
 * the field and index parsers, which change between versions 2 and 3. CurrentHeaderOfOldTable runs
 * the whole path for the data header: check, parse, build.
 */
#include "engine/cursor/maintenance/old_table_layouts.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// A length-prefixed text of at most `max` characters; a length byte beyond it is cut.
std::string ShortText(std::span<const uint8_t> bytes, size_t at, size_t max) {
  // The length byte is at `at` and the text follows it. A length of 200 with `max` 50 gives 50
  // characters; the caller's span must reach that far.
  const size_t length = std::min<size_t>(bytes[at], max);
  return std::string(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
}

}  // namespace

bool ParseOldDataHeader(std::span<const uint8_t, kOldDataHeaderSize> b, TOldDataHeader& h) {
  const uint8_t* p = b.data();
  h.Version = p[8];
  // Nothing but Version is set when this fails, so the other members must not be used then.
  if (h.Version > 5) return false;
  h.ChangeCounter = LoadLE32(p + 0);
  h.BlobBlockSize = LoadLE32(p + 4);
  h.FirstFreeSlot = LoadLE32(p + 9);
  h.NextSlot = LoadLE32(p + 13);
  h.LastRecordID = LoadLE32(p + 17);
  h.RecordSize = LoadLE16(p + 21);
  h.FieldCount = LoadLE16(p + 23);
  h.BlobFieldCount = LoadLE16(p + 25);
  h.LastUpdate = LoadLEDouble(p + 27);
  h.Description = ShortText(b, 35, 50);
  h.Encrypted = p[86] != 0;
  h.LocaleID = MakeLocaleIdentifier(MakeLanguageIdentifier(LoadLE16(p + 103), LoadLE16(p + 105)), 0);
  h.UserMajorVersion = LoadLE16(p + 107);
  h.UserMinorVersion = LoadLE16(p + 109);
  h.LastBlobNumber = LoadLE32(p + 112);
  return true;
}

uint32_t OldFieldDefinitionSize(uint8_t version) { return version <= 2 ? 265 : 768; }

TOldFieldDefinition ParseOldFieldDefinition(std::span<const uint8_t> b, uint8_t version) {
  TOldFieldDefinition f;
  const uint8_t* p = b.data();
  f.Number = LoadLE16(p);
  f.Name = ShortText(b, 2, 30);
  f.Description = ShortText(b, 33, 50);
  f.Type = p[84];
  f.Subtype = p[85];
  f.Size = p[86];
  f.Scale = p[87];
  // From version 3 on, everything from the offset onwards lies two bytes later, for example the
  // minimum at 94 and no longer at 92. The short form has one byte, 87, for both the scale and the
  // decimal places.
  if (version <= 2) {
    f.DecimalPlaces = p[87];
    f.Offset = LoadLE16(p + 88);
    f.Required = p[90] != 0;
    f.Minimum = ShortText(b, 92, 50);
    f.Maximum = ShortText(b, 143, 50);
    f.Default = ShortText(b, 194, 50);
  } else {
    f.DecimalPlaces = p[89];
    f.Offset = LoadLE16(p + 90);
    f.Required = p[92] != 0;
    if (version >= 4) f.CharCase = p[93];
    f.Minimum = ShortText(b, 94, 50);
    f.Maximum = ShortText(b, 145, 50);
    f.Default = ShortText(b, 196, 50);
  }
  return f;
}

uint32_t OldIndexHeaderSize(uint8_t version) { return version <= 2 ? 2560 : 4096; }

bool ParseOldIndexHeader(std::span<const uint8_t> b, uint8_t version, TOldIndexHeader& h) {
  const uint8_t* p = b.data();
  h.ChangeCounter = LoadLE32(p);
  h.SecondaryCount = p[13];
  // Checked before the loop, whose reads depend on this count. On failure the descriptors already
  // in `h` are left alone.
  if (h.SecondaryCount > kMaxSecondaryIndexCount) return false;
  const bool short_form = version <= 2;
  const size_t size = short_form ? 76 : 120;
  h.Descriptors.clear();
  // The count leaves out index 0, hence the `<=`. A count of 2 gives three descriptors, at 14, 90
  // and 166 in the short form and at 14, 134 and 254 in the long one.
  for (size_t i = 0; i <= h.SecondaryCount; ++i) {
    const size_t at = 14 + i * size;
    const uint8_t* d = p + at;
    TIndexDescriptor descriptor;
    descriptor.SetName(ShortText(b, at, 30));
    // The key length takes one byte in the short form and two in the long one, which moves the
    // flags by one.
    const uint8_t* flags = short_form ? d + 32 : d + 33;
    descriptor.SetKeyLength(int16_t(short_form ? d[31] : LoadLE16(d + 31)));
    descriptor.SetDescending(flags[0] != 0);
    descriptor.SetCaseInsensitive(flags[1] != 0);
    descriptor.SetUnique(flags[2] != 0);
    descriptor.SetCompression(short_form ? 0 : d[36]);
    const uint8_t count = short_form ? d[35] : d[37];
    descriptor.SetKeyFieldCount(count);
    // The old layouts have one direction for the whole index; the current descriptor has one for
    // each key field, so it is repeated for all of them.
    for (int32_t k = 0; k < kMaxKeyFieldCount; ++k) descriptor.SetFieldDescending(k, flags[0] != 0);
    const uint8_t* numbers = short_form ? d + 36 : d + 54;
    for (int32_t k = 0; k < 16; ++k) descriptor.SetFieldNumber(k, int16_t(LoadLE16(numbers + 2 * k)));
    h.Descriptors.push_back(descriptor);
  }
  if (!short_form) {
    h.TextFieldCount = p[3891];
    for (size_t k = 0; k < 16; ++k) h.TextFields[k] = int16_t(LoadLE16(p + 3908 + 2 * k));
    // Earlier versions leave TextParamsPage as the caller had it.
    if (version == 5) h.TextParamsPage = LoadLE32(p + 3950);
    h.RecordIDPrimary = p[3978] != 0;
  }
  return true;
}

TOldBlobHeader ParseOldBlobHeader(std::span<const uint8_t, kOldBlobHeaderSize> b) {
  return TOldBlobHeader{LoadLE32(b.data()), LoadLE32(b.data() + 9), LoadLE32(b.data() + 13)};
}

uint32_t OldBlobLinkToBlock(uint32_t link, uint32_t old_block_size, bool links_are_offsets) {
  if (!links_are_offsets) return link;
  if (link < kOldBlobHeaderSize || old_block_size == 0) return 0;
  // Blocks are numbered from 1, and 0 means no block. With blocks of 512 bytes, an offset of 1024
  // behind the header gives 1024 / 512 + 1 = 3. An offset inside the header gives 0.
  return (link - kOldBlobHeaderSize) / old_block_size + 1;
}

std::array<uint8_t, kTableHeaderSize> BuildCurrentDataHeader(const TOldDataHeader& old, const TMD5Digest& signature,
                                                             const std::string& description) {
  std::array<uint8_t, kTableHeaderSize> h{};
  uint8_t* p = h.data();
  StoreLE32(p + data_header::kChangeCounter, old.ChangeCounter);
  // The old version number is kept: only the header has the current layout at this point, and a
  // reader can still tell the table's age.
  p[data_header::kVersion] = old.Version;
  std::memcpy(p + data_header::kSignature, signature.data(), signature.size());
  StoreLE32(p + data_header::kFirstFreeSlot, old.FirstFreeSlot);
  StoreLE32(p + data_header::kNextSlot, old.NextSlot);
  StoreLE32(p + data_header::kLastRecordID, old.LastRecordID);
  // ParseOldDataHeader finds no separate auto-increment counter, so numbering goes on from the
  // last RecordID. Nor does it find a record count, which therefore starts at 0.
  StoreLE32(p + data_header::kLastAutoInc, old.LastRecordID);
  StoreLE32(p + data_header::kRecordCount, 0);
  StoreLE16(p + data_header::kRecordSize, old.RecordSize);
  StoreLE16(p + data_header::kFieldCount, old.FieldCount);
  StoreLE16(p + data_header::kBlobFieldCount, old.BlobFieldCount);
  StoreLE32(p + data_header::kBlobBlockSize, old.BlobBlockSize);
  StoreLE32(p + data_header::kLastBlobRevision, old.LastBlobNumber);
  StoreLE32(p + data_header::kIndexPageSize, kUpgradedIndexPageSize);
  StoreLEDouble(p + data_header::kLastUpdate, old.LastUpdate - kLastUpdateBias);
  // The length has to fit the field's 100 characters, so a longer description is cut. The text is
  // the argument and not old.Description, which lets a caller pass a changed one.
  const size_t length = std::min<size_t>(description.size(), 100);
  p[data_header::kDescription] = uint8_t(length);
  std::memcpy(p + data_header::kDescription + 1, description.data(), length);
  p[data_header::kEncrypted] = old.Encrypted ? 1 : 0;
  StoreLE32(p + data_header::kLocale, old.LocaleID);
  StoreLE16(p + data_header::kUserMajor, old.UserMajorVersion);
  StoreLE16(p + data_header::kUserMinor, old.UserMinorVersion);
  return h;
}

TOldDataHeader ReadableOldDataHeader(std::span<const uint8_t> first_bytes, const TTableErrors& errors) {
  TOldDataHeader old;
  // The size is tested first because taking a fixed-size part of a shorter span is undefined. Too
  // few bytes and an unknown version raise the same error.
  if (first_bytes.size() < kOldDataHeaderSize ||
      !ParseOldDataHeader(first_bytes.first<kOldDataHeaderSize>(), old))
    errors.Raise(TAVRIX_BADSIGNATURE);
  // Encrypted old tables are refused here, before any current header is built from them.
  if (old.Encrypted) errors.Raise(TAVRIX_OLDVERSION);
  return old;
}

std::array<uint8_t, kTableHeaderSize> CurrentHeaderOfOldTable(std::span<const uint8_t> first_bytes,
                                                              TDataEngine& engine, const TTableErrors& errors) {
  const TOldDataHeader old = ReadableOldDataHeader(first_bytes, errors);
  return BuildCurrentDataHeader(old, engine.SignatureDigest(), old.Description);
}

}  // namespace tavrix
