// Test helper: a table owning a data file and its index and BLOB files in a temporary folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/blob_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/index_file.h"
#include "test_support/temp_folder.h"

namespace tavrix {

// A shared table with an optional password (its cipher is the engine's, keyed by the MD5 of
// the password).
struct TTestTableFiles : TTableFileOwner {
  TTestTableFiles(TDataEngine& engine, const std::string& folder, std::string password = "");
  std::string GetDisplayName() const override { return "STOK"; }
  void EncryptBuffer(std::span<uint8_t> buffer) override;
  void DecryptBuffer(std::span<uint8_t> buffer) override;
  void CheckPassword(const TMD5Digest& check_value) override;
  TMD5Digest CheckValue();

  // Creates the three files with these fields (offsets assigned), page and block sizes, and
  // writes their headers; the index file gets the default primary index and "Sys Text".
  void Create(std::vector<TFieldDefinition> fields, uint32_t page_size = 4096, uint32_t block_size = 512);
  // Writes headers, definitions, descriptors and buffers.
  void Flush();
  void Close();
  void Open();

  TDataEngine& engine;
  std::string base;
  TMD5Digest digest{};
  std::unique_ptr<TCryptoContext> context;
  TDataFile data;
  TIndexFile index;
  TBlobFile blob;
};

// The full-text descriptor every table has.
TIndexDescriptor FullTextDescriptor();
// A descriptor over the given field numbers with the key length the fields need.
TIndexDescriptor SecondaryDescriptor(const std::string& name, std::vector<int16_t> fields, int16_t key_length,
                                     bool unique = true);

}  // namespace tavrix
