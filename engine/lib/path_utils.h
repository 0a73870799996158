// File-name and path routines for database folders and table files. Paths use '/'; '\' is
// accepted as the alternative delimiter wherever a path is read, so names typed the Windows
// way still work. ':' counts as a path component (a drive) in HasPathComponents.
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

inline constexpr char kPathDelimiter = '/';
inline constexpr char kAltPathDelimiter = '\\';
inline constexpr std::string_view PathDelimiterStr = "/";
inline constexpr std::string_view AltPathDelimiterStr = "\\";
inline constexpr std::string_view DriveDelimiterStr = ":";
inline constexpr std::string_view ExtensionDelimiterStr = ".";

constexpr bool IsPathDelimiter(char c) { return c == kPathDelimiter || c == kAltPathDelimiter; }

// Every alternative delimiter '\' becomes '/'.
std::string NormalizePathDelimiters(std::string_view path);

// Cuts the extension (from the last '.' of the file-name part). With a non-empty `extension`
// (given with its '.') the name is cut only when its extension equals it without case.
std::string RemoveFileExtension(std::string_view name, std::string_view extension = {});

// Trims blanks; when the name's extension differs without case from `expected`, `replacement`
// is appended, otherwise the extension is replaced by it. Extensions carry their '.'.
std::string ForceFileExtension(std::string_view name, std::string_view expected,
                               std::string_view replacement);

// Trims blanks; appends '/' unless the path is empty or already ends with a delimiter.
std::string AppendPathDelimiter(std::string_view path);

// Trims blanks; removes one trailing delimiter.
std::string RemovePathDelimiter(std::string_view path);

// Trims blanks; removes one leading delimiter.
std::string RemoveLeadingPathDelimiter(std::string_view path);

// Trims blanks; removes every leading (trailing) delimiter.
std::string RemoveLeadingPathDelimiters(std::string_view path);
std::string RemoveTrailingPathDelimiters(std::string_view path);

// Every leading, then every trailing delimiter.
std::string TrimPathDelimiters(std::string_view path);

// True when the name holds a delimiter or ':' (a path rather than a plain table or database name).
bool HasPathComponents(std::string_view name);

// True for the in-memory database: the name is "Memory" without case, delimiters aside.
bool IsMemoryDatabase(std::string_view name);

// The file-name part of the path: what follows its last delimiter.
std::string FileNameFromPath(std::string_view path);

// The file-name part of the path with `extension` removed as RemoveFileExtension does.
std::string TableNameFromPath(std::string_view path, std::string_view extension = {});

}  // namespace tavrix
