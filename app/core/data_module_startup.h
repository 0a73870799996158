// What the data module's start-up hands to windows that are not its own: the code tables its
// coded-field editors are filled with, and the hooks through which the program reaches the
// widgets (filter builder, scheduler and printing texts, the transaction detail view, the
// report designer's menus, the scheduler's event labels). A hook left empty is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pirlev {

// One value of a coded-field editor and the text it shows (Windows-1254).
struct TCodeItem {
  int32_t Value = 0;
  std::string Text;
  bool operator==(const TCodeItem&) const = default;
};
using TCodeList = std::vector<TCodeItem>;

// The editors filled at start, from the transaction kinds, the report categories and the
// code tables of a transaction row.
struct TCodeEditors {
  TCodeList RaporKategoriLookup;  // the 57 report categories
  TCodeList CekSenetTurleriCB;    // kinds 10 to 13
  TCodeList IslemTurleriCb;       // kinds 1 to 17
  TCodeList ButceIslemleriCb;     // 80 GELİR, 81 GİDER
  TCodeList TumIslemTurleriCb;    // 1 to 17, then 80 and 81
  TCodeList DurumKodlariCB;       // cheque and note states 0 to 7
  TCodeList EkBelgeKodlariCB;     // attached documents 0 to 4
};
// Builds them from the tables (which must be built).
TCodeEditors BuildCodeEditors();

// The scheduler's label for appointments made from a transaction.
inline constexpr const char* kCariIslemLabelCaption = "Cari İşlem";  // UTF-8
inline constexpr uint32_t kCariIslemLabelColor = 0xC0DCC0;          // RGB 192, 220, 192
// The layout tag of the transaction detail view.
inline constexpr int kDGViewLayoutTag = 4;

struct TDataModuleHooks {
  // Turkish texts of the filter builder, the scheduler and the printing system.
  std::function<void()> LocalizeFilterTexts, LocalizeSchedulerTexts, LocalizePrintingTexts;
  // Gives the transaction detail view its layout tag.
  std::function<void(int tag)> SetDetailViewTag;
  // Fills the coded-field editors.
  std::function<void(const TCodeEditors&)> FillCodeEditors;
  // Hides the report designer's menu entries the program does not offer; a failure is ignored.
  std::function<void()> HideDesignerMenuEntries;
  // Adds an event label (caption, colour 0xRRGGBB) to the scheduler and answers the label
  // count afterwards.
  std::function<int(const std::string& caption, uint32_t rgb)> AddSchedulerLabel;
};

}  // namespace pirlev
