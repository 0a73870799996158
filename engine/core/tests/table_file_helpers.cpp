/*
 * Sets up a table for tests as a data, an index and a BLOB file that share one base name and one
 * optional cipher context. The constructor only derives the key and names the files; Create or
 * Open then works on the files themselves. Create fills in the headers and descriptors and ends in
 * Flush, which writes all three files out.
 */
#include "engine/core/tests/table_file_helpers.h"

namespace tavrix {

TTestTableFiles::TTestTableFiles(TDataEngine& engine, const std::string& folder, std::string password)
    : engine(engine), base(folder + "/stok"), data(engine, *this), index(engine, *this, data), blob(engine, *this, data) {
  // An empty password leaves the context null, and that null is what marks the table as
  // unencrypted in the methods below.
  if (!password.empty()) {
    digest = MD5Of(password);
    context = engine.CryptoInit(digest);
  }
  data.FileName = base + ".dat";
  index.FileName = base + ".idx";
  blob.FileName = base + ".blb";
}

void TTestTableFiles::EncryptBuffer(std::span<uint8_t> buffer) {
  if (!context) TTableFileOwner::EncryptBuffer(buffer);
  engine.EncryptBuffer(*context, buffer);
}

void TTestTableFiles::DecryptBuffer(std::span<uint8_t> buffer) {
  if (!context) TTableFileOwner::DecryptBuffer(buffer);
  engine.DecryptBuffer(*context, buffer);
}

void TTestTableFiles::CheckPassword(const TMD5Digest& check_value) {
  // The null test must come first, because CheckValue dereferences the context.
  if (!context || check_value != CheckValue()) TTableFileOwner::CheckPassword(check_value);
}

TMD5Digest TTestTableFiles::CheckValue() {
  // Encrypts a copy, so the digest keeps its value and each call starts from the same bytes.
  TMD5Digest check = digest;
  engine.EncryptBuffer(*context, check);
  return check;
}

void TTestTableFiles::Create(std::vector<TFieldDefinition> fields, uint32_t page_size, uint32_t block_size) {
  // Works on the by-value copy, so the caller's definitions keep their offsets; it has to precede
  // SetFieldDefinitions, which takes the result.
  AssignFieldOffsets(fields);
  data.CreateNew();
  data.InitHeader(0, 1, 0, context != nullptr, context ? CheckValue() : TMD5Digest{}, "", page_size, block_size, 0);
  data.SetFieldDefinitions(fields);
  index.CreateNew();
  index.SetIndexDescriptor(0, TIndexDescriptor::DefaultPrimary());
  index.SetIndexDescriptor(kFullTextIndexNumber, FullTextDescriptor());
  blob.CreateNew();
  Flush();
}

void TTestTableFiles::Flush() {
  data.WriteHeader(false);
  data.WriteFieldDefinitions();
  data.WriteDirtyBuffers(false);
  index.WriteHeader(false);
  index.WriteDescriptors(false);
  index.WriteDirtyBuffers(false);
  blob.WriteHeader(false);
  blob.WriteDirtyBuffers(false);
}

void TTestTableFiles::Close() {
  blob.Close();
  index.Close();
  data.Close();
}

void TTestTableFiles::Open() {
  data.Open();
  index.Open();
  blob.Open();
}

TIndexDescriptor FullTextDescriptor() { return TIndexDescriptor::DefaultFullText(); }

TIndexDescriptor SecondaryDescriptor(const std::string& name, std::vector<int16_t> fields, int16_t key_length,
                                     bool unique) {
  TIndexDescriptor descriptor;
  descriptor.SetName(name);
  descriptor.SetUnique(unique);
  descriptor.SetKeyLength(key_length);
  descriptor.SetKeyFieldCount(uint8_t(fields.size()));
  // List order becomes key order: fields {3, 1} put field 3 at key position 0 and field 1 at
  // position 1.
  for (size_t i = 0; i < fields.size(); ++i) descriptor.SetFieldNumber(int32_t(i), fields[i]);
  return descriptor;
}

}  // namespace tavrix
