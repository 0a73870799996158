// TStringList: an ordered list of texts with a change event, as settings sections, SQL texts
// and table lists use it. Name=value lines are searched by name without case (the engine's
// locale-independent fold). Text joins the lines with CR LF and splits at CR LF, CR or LF.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

class TStream;

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string_view> lines);

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const;
  void Put(int index, std::string_view text);
  int Add(std::string_view text);
  void Insert(int index, std::string_view text);
  void Delete(int index);
  void Clear();
  void Assign(const TStringList& source);
  // The first line equal to `text` (without case), or -1.
  int IndexOf(std::string_view text) const;

  std::string Text() const;
  void SetText(std::string_view text);
  // "a,b,c"; items with blanks, commas or quotes are double-quoted.
  std::string CommaText() const;

  // Name=value lines.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  // Sets the value of a name; an empty value removes the line.
  void SetValues(std::string_view name, std::string_view value);

  // Changes between these two are reported once, at the end.
  void BeginUpdate();
  void EndUpdate();

  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

  const std::vector<std::string>& Lines() const { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

  std::function<void(TStringList&)> OnChanging;
  std::function<void(TStringList&)> OnChange;

 private:
  void Changing();
  void Changed();

  std::vector<std::string> lines_;
  int update_count_ = 0;
  bool pending_ = false;
};

}  // namespace tavrix
