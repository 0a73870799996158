/*
 * Turns a stored code into its module string: the text is validated, handed to the encoder for its
 * kind, and the result is moved right when a digit has to stand before the start guard. Encoders
 * know nothing of that left margin; it is added here in one place, after them. A refused code
 * leaves by the first return, with the reason in the caller's error object.
 */
#include "barcode/encoder/barcode_encoder.h"

#include <string>

#include "barcode/core/ean_upc_encoder.h"
#include "barcode/core/interleaved25_encoder.h"
#include "barcode/oned/codabar_encoder.h"
#include "barcode/oned/code11_encoder.h"
#include "barcode/oned/code128_encoder.h"
#include "barcode/oned/code39_encoder.h"
#include "barcode/oned/code93_encoder.h"
#include "barcode/oned/msi_encoder.h"
#include "barcode/oned/postnet_encoder.h"
#include "barcode/oned/two_of_five_encoder.h"

namespace morvanix {
namespace {

// Kinds whose first digit the painter writes left of the start guard.
bool HasLabelMargin(TTypBarCode kind) {
  // The eight-digit kinds fall to the default, as no digit of theirs stands outside the guards.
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
      // IsbnToEan gives the digits to draw, choosing by kind; a JAN-13 code passes through with
      // its digits unchanged.
      out = EncodeEan13(IsbnToEan(text, kind));
      break;
    case bcUPCA:
      // The UPC encoders need the label setting themselves, for the room after the end guard.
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
    case bcCodabar:
      out = EncodeCodabar(text, options.AutoCheckDigit);
      break;
    case bcABCCodabar:
      out = EncodeAbcCodabar(text);
      break;
    case bcCode39Standard:
      out = EncodeCode39(text);
      break;
    case bcCode39Full:
      out = EncodeCode39Full(text);
      break;
    case bcPZN:
      out = EncodePzn(text);
      break;
    case bcCode93Standard:
    case bcCode93Full:
      out = EncodeCode93(text);
      break;
    case bcCode128:
    case bcEan128:
      out = EncodeCode128(text);
      break;
    case bc25Datalogic:
    case bc25Matrix:
    case bc25Coop:
    case bc25Industrial:
    case bc25IATA:
    case bc25Invert:
      out = EncodeTwoOfFive(kind, text);
      break;
    case bcMSIPlessey:
      out = EncodeMsi(text);
      break;
    case bcPostNet:
      out = EncodePostNet(text);
      break;
    case bcCode11:
      out = EncodeCode11(text);
      break;
    default:
      break;
  }
  // Modules and marks must move together, or captions would sit eight modules off: 4 becomes 12,
  // and an unused 0 becomes 8. An empty result stays empty, so callers can still recognise it.
  if (options.ShowLabels && HasLabelMargin(kind) && !out.Modules.empty()) {
    out.Modules.insert(0, 8, ' ');
    for (int32_t& mark : out.Marks) mark += 8;
  }
  return out;
}

}  // namespace morvanix
