// TDataCursor: the data header of its table, open or closed, and filling the header of a
// table being written.
#include <stdexcept>

#include "engine/core/data_session.h"
#include "engine/cursor/closed_table_header.h"
#include "engine/cursor/data_cursor.h"

namespace tavrix {

void TDataCursor::GetDataHeader(std::array<uint8_t, kTableHeaderSize>& header, std::string& password) const {
  password.clear();
  if (!table_) {
    header = ReadClosedTableHeader(directory_, table_name_, Errors(), &password);
    return;
  }
  table_->CopyDataHeader(header.data());
  if (header[data_header::kEncrypted] != 1) return;
  TMD5Digest check{};
  std::copy_n(header.data() + data_header::kPasswordCheck, check.size(), check.begin());
  if (const TDataPassword* found = GetSession().FindPasswordDigest(check)) password = found->Text();
}

void TDataCursor::InitDataHeader(uint32_t locale, uint16_t user_major, uint32_t last_auto_inc,
                                 uint32_t blob_block_size, uint32_t index_page_size, std::string_view description,
                                 const std::string& password, bool encrypted, uint16_t user_minor) {
  // Only a table this cursor holds can be filled.
  if (!table_) throw std::logic_error("InitDataHeader needs an open cursor");
  table_->InitDataHeader(locale, user_major, user_minor, encrypted, password, description, index_page_size,
                         blob_block_size, last_auto_inc);
}

}  // namespace tavrix
