/*
 * Turns a barcode text into modules by way of the encoder for its kind. The text is validated
 * first, a switch then picks the encoder, and labelled kinds with a digit outside the guards get a
 * left margin last. A refused text returns the default result, with the reason in the error
 * argument.
 */
#include "barcode/core/barcode_encoder.h"

#include <string>

#include "barcode/core/ean_upc_encoder.h"
#include "barcode/core/interleaved25_encoder.h"

namespace morvanix {
namespace {

// Kinds whose first digit the painter writes left of the start guard.
bool HasLabelMargin(TTypBarCode kind) {
  switch (kind) {
    case bcEan13:
    case bcISBN:
    case bcISSN:
    case bcISMN:
    case bcJAN13:
    case bcUPCA:
    case bcUPCE0:
    case bcUPCE1:
      return true;
    default:
      return false;
  }
}

}  // namespace

TModuleString EncodeBarCode(TTypBarCode kind, std::string_view text, const TEncodeOptions& options,
                            TPaintErrorInfo& error) {
  TModuleString out;
  if (!ValidateBarCode(kind, text, error)) return out;
  switch (kind) {
    case bcEan8:
    case bcJAN8:
      out = EncodeEan8(text);
      break;
    case bcEan13:
      out = EncodeEan13(text);
      break;
    case bcISBN:
    case bcISSN:
    case bcISMN:
    case bcJAN13:
      // Conversion comes after validation, which checks the typed form and not the EAN-13 one.
      out = EncodeEan13(IsbnToEan(text, kind));
      break;
    case bcUPCA:
      out = EncodeUpcA(text, options.ShowLabels);
      break;
    case bcUPCE0:
    case bcUPCE1:
      out = EncodeUpcE(text, kind == bcUPCE1 ? 1 : 0, options.ShowLabels);
      break;
    case bcUPCShipping:
      out = EncodeUpcShipping(text);
      break;
    case bc25Interleaved:
    case bcITF:
    case bcOPC:
      out = EncodeInterleaved25(text);
      break;
    // Kinds without a case return no modules although the error stays erOK.
    default:
      break;
  }
  if (options.ShowLabels && HasLabelMargin(kind) && !out.Modules.empty()) {
    out.Modules.insert(0, 8, ' ');
    // Marks move with the modules: 3 becomes 11.
    for (int32_t& mark : out.Marks) mark += 8;
  }
  return out;
}

}  // namespace morvanix
