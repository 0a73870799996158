/*
 * Collects the value and text pairs for the coded-field editors into one structure and returns it
 * by value, so a caller gets its own copy and no state is kept here.
 */
#include "app/core/data_module_startup.h"

#include "app/core/report_categories.h"
#include "app/core/transaction_kinds.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// Both ends are included: 10 and 13 add four items. A `first` above `last` adds none.
void AddKinds(TCodeList& list, int first, int last) {
  for (int kind = first; kind <= last; ++kind) list.push_back({kind, IslemTuru(kind).BuyukAdi});
}

}  // namespace

TCodeEditors BuildCodeEditors() {
  TCodeEditors editors;
  for (const TRaporKategoriRec& category : RaporKategorileri())
    editors.RaporKategoriLookup.push_back({category.No, category.Adi});
  AddKinds(editors.CekSenetTurleriCB, 10, 13);
  AddKinds(editors.IslemTurleriCb, 1, kIslemTurCount);
  editors.ButceIslemleriCb = {{kButceGelirTur, tavrix::Utf8ToWin1254("GELİR")},
                              {kButceGiderTur, tavrix::Utf8ToWin1254("GİDER")}};
  // Starts as a copy, so this must stay after IslemTurleriCb and ButceIslemleriCb are filled; done
  // earlier, it would miss their items.
  editors.TumIslemTurleriCb = editors.IslemTurleriCb;
  editors.TumIslemTurleriCb.insert(editors.TumIslemTurleriCb.end(), editors.ButceIslemleriCb.begin(),
                                   editors.ButceIslemleriCb.end());
  for (int code = 0; code <= 7; ++code) editors.DurumKodlariCB.push_back({code, DurumStr(code)});
  for (int code = 0; code <= 4; ++code) editors.EkBelgeKodlariCB.push_back({code, EkBelgeStr(code)});
  return editors;
}

}  // namespace pirlev
