/*
 * Takes paths apart and puts them together purely as text, without looking at the disk. The
 * extension routines share one backward scan that finds the '.', and the delimiter routines work
 * on a copy and return it, so the caller's text stays as it was. Blanks are trimmed in some
 * routines and kept in others, which matters when one is swapped for another.
 */
#include "engine/lib/path_utils.h"

#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Position of the extension's '.', or npos when the file-name part has none.
size_t ExtensionStart(std::string_view name) {
  // Scans from the end and stops at a delimiter, so a dot in a folder name is not taken:
  // "/data.v1/orders" has no extension. The index runs one ahead because size_t cannot go below 0.
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    // A name that starts with its only dot is all extension: ".ini" gives 0, and removing the
    // extension leaves an empty name.
    if (c == '.') return i - 1;
    if (IsPathDelimiter(c)) break;
  }
  return std::string_view::npos;
}

std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = ExtensionStart(name);
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

}  // namespace

std::string NormalizePathDelimiters(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == kAltPathDelimiter) c = kPathDelimiter;
  }
  return result;
}

std::string RemoveFileExtension(std::string_view name, std::string_view extension) {
  const size_t dot = ExtensionStart(name);
  if (dot == std::string_view::npos) return std::string(name);
  // "orders.dat" with ".DAT" becomes "orders"; with ".idx" it comes back whole.
  if (!extension.empty() && !SameTextAscii(name.substr(dot), extension)) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ForceFileExtension(std::string_view name, std::string_view expected,
                               std::string_view replacement) {
  const std::string trimmed = TrimBlanks(name);
  // With expected ".dat" and replacement ".idx", "a.dat" becomes "a.idx" but "a.txt" becomes
  // "a.txt.idx".
  if (!SameTextAscii(ExtensionOf(trimmed), expected)) return trimmed + std::string(replacement);
  return trimmed.substr(0, ExtensionStart(trimmed)) + std::string(replacement);
}

std::string AppendPathDelimiter(std::string_view path) {
  std::string result = TrimBlanks(path);
  // An empty path stays empty; adding '/' would turn it into the root folder.
  if (!result.empty() && !IsPathDelimiter(result.back())) result.push_back(kPathDelimiter);
  return result;
}

std::string RemovePathDelimiter(std::string_view path) {
  std::string result = TrimBlanks(path);
  // The path "/" becomes empty here, so the root is not kept.
  if (!result.empty() && IsPathDelimiter(result.back())) result.pop_back();
  return result;
}

std::string RemoveLeadingPathDelimiter(std::string_view path) {
  std::string result = TrimBlanks(path);
  if (!result.empty() && IsPathDelimiter(result.front())) result.erase(0, 1);
  return result;
}

std::string RemoveLeadingPathDelimiters(std::string_view path) {
  std::string result = TrimBlanks(path);
  size_t skip = 0;
  while (skip < result.size() && IsPathDelimiter(result[skip])) ++skip;
  return result.substr(skip);
}

std::string RemoveTrailingPathDelimiters(std::string_view path) {
  std::string result = TrimBlanks(path);
  while (!result.empty() && IsPathDelimiter(result.back())) result.pop_back();
  return result;
}

std::string TrimPathDelimiters(std::string_view path) {
  size_t first = 0;
  // Blanks are kept here, unlike in the routines above. Both loops stop where the ends meet, so
  // "///" gives an empty text.
  size_t last = path.size();
  while (first < last && IsPathDelimiter(path[first])) ++first;
  while (last > first && IsPathDelimiter(path[last - 1])) --last;
  return std::string(path.substr(first, last - first));
}

bool HasPathComponents(std::string_view name) {
  for (char c : name) {
    if (c == ':' || IsPathDelimiter(c)) return true;
  }
  return false;
}

bool IsMemoryDatabase(std::string_view name) {
  return SameTextAscii(TrimPathDelimiters(name), "Memory");
}

std::string FileNameFromPath(std::string_view path) {
  // A path ending in a delimiter gives an empty name. ':' does not stop the scan, so
  // "C:orders.dat" stays whole.
  size_t start = path.size();
  while (start > 0 && !IsPathDelimiter(path[start - 1])) --start;
  return std::string(path.substr(start));
}

std::string TableNameFromPath(std::string_view path, std::string_view extension) {
  return RemoveFileExtension(FileNameFromPath(path), extension);
}

}  // namespace tavrix
