// The small types of the dataset protocol: states, data events, fetch modes and results,
// bookmark flags, error actions and option sets.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrix {

enum class TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// Edit and insert: the states in which a record is being changed.
constexpr bool IsEditState(TDataSetState s) { return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert; }
// Edit, insert and set-key: the states in which the application writes fields.
constexpr bool IsEditModeState(TDataSetState s) { return IsEditState(s) || s == TDataSetState::dsSetKey; }
// Every state in which a field write can reach a buffer.
constexpr bool IsWriteState(TDataSetState s) {
  return IsEditModeState(s) || s == TDataSetState::dsCalcFields || s == TDataSetState::dsFilter ||
         s == TDataSetState::dsNewValue || s == TDataSetState::dsInternalCalc;
}

// What data sources and links are told. Field events carry the TField* as their info, a
// scroll carries the number of buffer positions the records moved.
enum class TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deDisabledStateChange,
};

enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
// Where a buffer stands: on a record, before the first, after the last, or a new record.
enum class TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };
enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

enum TResyncMode : uint8_t { rmExact = 1, rmCenter = 2 };
using TResyncModes = uint8_t;
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;
enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = uint8_t;

// A record's bookmark: bytes the dataset alone interprets. Empty means none.
using TBookmark = std::vector<uint8_t>;
using TRecordBuffer = uint8_t*;

}  // namespace tavrix
