// The context every engine error about one table carries: the table's display name and its
// database (name or path). Cursors and the table checks raise through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

class TDataEngine;

class TTableErrors {
 public:
  // `engine` must outlive the object.
  TTableErrors(TDataEngine& engine, std::string table_name, std::string database)
      : engine_(engine), table_(std::move(table_name)), database_(std::move(database)) {}

  TDataEngine& Engine() const { return engine_; }
  const std::string& TableName() const { return table_; }
  const std::string& Database() const { return database_; }

  // Raises `code` with the table, the database and the field and index names given.
  [[noreturn]] void Raise(uint16_t code, std::string_view field_name = {}, std::string_view index_name = {}) const;

 private:
  TDataEngine& engine_;
  std::string table_;
  std::string database_;
};

}  // namespace tavrix
