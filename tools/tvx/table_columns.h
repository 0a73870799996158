// The table structure that `tvx create` is given on its command line: a comma list of
// columns "NAME TYPE [NOT NULL]" with the SQL engine's type names, and index specifications
// "NAME(F1 [DESC], F2) [UNIQUE] [NOCASE]". Texts are Windows-1254. Errors are
// std::invalid_argument with a message for the user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/index_descriptor.h"
#include "engine/cursor/table_structure.h"

namespace tavrix::tvx {

// Field definitions numbered from 1 in the order written.
std::vector<TFieldDefinition> ParseColumns(std::string_view text);

// An index over the given fields (names compared without case; RecordID and RecordHash name
// the pseudo-fields); its name is the text before the parenthesis.
TIndexDescriptor ParseIndexSpec(std::string_view text, const std::vector<TFieldDefinition>& fields);

// Installs the index specifications into `s` over its fields: the first named PRIMARY is the
// primary index, the others the secondary indexes in order.
void SetIndexSpecs(const std::vector<std::string>& specs, TTableStructure& s);

}  // namespace tavrix::tvx
