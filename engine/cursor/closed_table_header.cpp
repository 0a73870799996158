/*
 * Reads the fixed-size header from the start of a table's data file and hands it out after
 * checking version, signature and, for encrypted tables, the password. The version comes first
 * because it decides whether the bytes are in the current layout at all; headers of older versions
 * are converted and returned without reaching the later checks here.
 */
#include "engine/cursor/closed_table_header.h"

#include <cstring>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_file.h"
#include "engine/cursor/maintenance/old_table_layouts.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"

namespace tavrix {

std::array<uint8_t, kTableHeaderSize> ReadClosedTableHeader(TDataDirectory& directory, const std::string& table_name,
                                                            const TTableErrors& errors, std::string* password) {
  TDataEngine& engine = directory.Engine();
  std::array<uint8_t, kTableHeaderSize> header{};
  {
    // This scope ends before the checks, so the file object is gone by the time the session may
    // wait for a password.
    TEngineFile file(engine);
    file.FileName = directory.GetPath() +
                    ForceFileExtension(table_name, engine.TableDataExtension, engine.TableDataExtension);
    file.InMemory = directory.IsInMemory();
    file.ReadOnly = true;
    file.Open();
    TFileAccess access(file);
    file.Seek(kSeekFromStart, 0);
    if (file.Read(header.data(), kTableHeaderSize, true) < kTableHeaderSize) errors.Raise(TAVRIX_BADSIGNATURE);
  }
  const uint8_t version = header[data_header::kVersion];
  // Older versions: the header built from the old one.
  if (version < kTableFormatVersion) return CurrentHeaderOfOldTable(header, engine, errors);
  if (version != kTableFormatVersion)
    errors.Raise(TDataEngine::IsOlderTableVersion(version) ? TAVRIX_OLDVERSION : TAVRIX_BADSIGNATURE);
  TMD5Digest signature{};
  std::memcpy(signature.data(), header.data() + data_header::kSignature, signature.size());
  if (!engine.IsAcceptedSignatureDigest(signature)) errors.Raise(TAVRIX_BADSIGNATURE);
  if (header[data_header::kEncrypted] == 1) {
    TMD5Digest check{};
    std::memcpy(check.data(), header.data() + data_header::kPasswordCheck, check.size());
    TDataSession& session = directory.Session();
    TDataPassword* found = nullptr;
    // The session is searched again after each successful AskPassword, so a password that does not
    // fit leads to another request; AskPassword returning false ends the loop with the rights
    // error.
    while ((found = session.FindPasswordDigest(check)) == nullptr)
      if (!session.AskPassword()) errors.Raise(TAVRIX_NOTSUFFTABLERIGHTS);
    if (password) *password = found->Text();
  }
  return header;
}

}  // namespace tavrix
