// Small steps the record rules share: whether a dataset is being edited, a step whose failure
// is ignored, work on a dataset opened for it, and trimming blanks.
#pragma once

#include <exception>
#include <string>

#include "engine/dataset/base/dataset.h"

namespace pirlev {

inline bool IsEditing(const tavrix::TDataSet& dataset) {
  return dataset.State() == tavrix::TDataSetState::dsEdit || dataset.State() == tavrix::TDataSetState::dsInsert;
}

// Runs `step`; a failure is ignored.
template <typename F>
void Quietly(F&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// Runs `work` with `dataset` open, closing it again when it was closed (also when `work` fails).
template <typename DataSet, typename F>
void WithOpen(DataSet& dataset, F&& work) {
  const bool was_open = dataset.Active();
  if (!was_open) dataset.Open();
  try {
    work();
  } catch (...) {
    if (!was_open) Quietly([&] { dataset.Close(); });
    throw;
  }
  if (!was_open) dataset.Close();
}

// `text` without leading and trailing blanks and control characters.
inline std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace pirlev
