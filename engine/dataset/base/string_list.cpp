/*
 * Keeps an ordered vector of lines and reports edits through two callbacks. An edit calls
 * Changing, alters the vector and then calls Changed, so handlers see the list before and after.
 * BeginUpdate and EndUpdate nest by a counter that silences both calls in between and leaves one
 * OnChange for the end. Name=value access and stream transfer build on these basic edits.
 */
#include "engine/dataset/base/string_list.h"

#include <stdexcept>

#include "engine/dataset/base/streams.h"
#include "engine/os/name_fold.h"

namespace tavrix {

TStringList::TStringList(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) lines_.emplace_back(line);
}

const std::string& TStringList::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EStreamError("List index out of bounds (" + std::to_string(index) + ")");
  return lines_[static_cast<size_t>(index)];
}

void TStringList::Changing() {
  // Inside an update block nothing is raised, because BeginUpdate has already announced the
  // change.
  if (update_count_ == 0 && OnChanging) OnChanging(*this);
}

void TStringList::Changed() {
  if (update_count_ > 0) {
    // Remembers that something changed, so that the outermost EndUpdate knows to raise OnChange.
    pending_ = true;
    return;
  }
  if (OnChange) OnChange(*this);
}

// The bare index expression is there for its bounds check: a bad index throws before any handler
// runs.
void TStringList::Put(int index, std::string_view text) {
  (*this)[index];
  Changing();
  lines_[static_cast<size_t>(index)] = std::string(text);
  Changed();
}

int TStringList::Add(std::string_view text) {
  Insert(Count(), text);
  return Count() - 1;
}

void TStringList::Insert(int index, std::string_view text) {
  // An index equal to Count() is allowed and appends, which is how Add works.
  if (index < 0 || index > Count()) throw EStreamError("List index out of bounds (" + std::to_string(index) + ")");
  Changing();
  lines_.insert(lines_.begin() + index, std::string(text));
  Changed();
}

void TStringList::Delete(int index) {
  (*this)[index];
  Changing();
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list raises no events.
  if (lines_.empty()) return;
  Changing();
  lines_.clear();
  Changed();
}

void TStringList::Assign(const TStringList& source) {
  if (&source == this) return;
  Changing();
  lines_ = source.lines_;
  Changed();
}

int TStringList::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (CompareShortTextNoCase(lines_[i], text) == 0) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) text.append(line).append("\r\n");
  return text;
}

void TStringList::SetText(std::string_view text) {
  Changing();
  lines_.clear();
  size_t start = 0;
  // A break at the very end adds no empty line, so "a" plus CR LF gives one line and the output of
  // Text() reads back unchanged in count. Two breaks in a row do give an empty line between them.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      break;
    }
    lines_.emplace_back(text.substr(start, end - start));
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break.
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  Changed();
}

std::string TStringList::CommaText() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += ',';
    const std::string& line = lines_[i];
    // Empty items are quoted too, so they stay visible between the commas. Inner quotes are
    // doubled: a"b is written as "a""b".
    if (line.find_first_of(" ,\"") == std::string::npos && !line.empty()) {
      text += line;
      continue;
    }
    text += '"';
    for (char c : line) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::string TStringList::Names(int index) const {
  const std::string& line = (*this)[index];
  const size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& line = (*this)[index];
  // The first equals sign divides the line, so "a=b=c" has the name "a" and the value "b=c". A
  // line without one gives an empty value.
  const size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const size_t equals = lines_[i].find('=');
    // Lines without an equals sign are passed over, even when their whole text equals the name.
    if (equals != std::string::npos && CompareShortTextNoCase(std::string_view(lines_[i]).substr(0, equals), name) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  // Removes only the first line with that name; a name that is not present changes nothing and
  // raises no event.
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  const std::string line = std::string(name) + "=" + std::string(value);
  if (index >= 0)
    Put(index, line);
  else
    Add(line);
}

void TStringList::BeginUpdate() {
  // Only the outermost block raises OnChanging, and it does so even if no edit follows.
  if (update_count_ == 0 && OnChanging) OnChanging(*this);
  ++update_count_;
}

void TStringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the counter cannot go negative.
  if (update_count_ == 0) return;
  if (--update_count_ == 0 && pending_) {
    // The flag is cleared before the handler runs, so edits made inside OnChange start from a
    // clean state.
    pending_ = false;
    if (OnChange) OnChange(*this);
  }
}

void TStringList::LoadFromStream(TStream& stream) {
  // Reads from the stream's current position, not from its beginning, and replaces all lines.
  SetText(stream.ReadAll());
}

void TStringList::SaveToStream(TStream& stream) const { stream.WriteText(Text()); }

void TStringList::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, TFileMode::fmOpenRead);
  LoadFromStream(file);
}

void TStringList::SaveToFile(const std::string& file_name) const {
  TFileStream file(file_name, TFileMode::fmCreate);
  SaveToStream(file);
}

}  // namespace tavrix
