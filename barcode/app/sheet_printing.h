// The sheet layout on a real printer (or a PDF file), printing a run of labels and drawing
// the one-page preview. The window and the label-print tool share these.
#pragma once

#include <QImage>
#include <QPrinter>
#include <QString>
#include <functional>

#include "barcode/labels/sheet_layout.h"

namespace morvanix {

class TEan;

inline constexpr const char* kProgramTitle = "Morvanix";

// The label control's fixed options: captions keep their font size (a short caption would
// otherwise grow to the width of the bars).
void SetUpLabelControl(TEan& control);

// A printer that writes A4 PDF files (no unprintable border).
void MakePdfPrinter(QPrinter& printer, const QString& fileName);
// The name shown for the printer: the system printer's name, or "PDF dosyası" and the file.
QString PrinterDisplayName(const QPrinter& printer);

// Fills the printer's part of `rec` (name, page size, resolutions, unprintable border)
// and counts the labels. A printer that cannot be asked leaves the name "Yazıcı
// Bilinmiyor!" and what was reached so far.
void ComputeSheetLayout(QPrinter& printer, TEtiketrec& rec);

// The paper a template needs: A4 or A5 by size, landscape when wider than high. False when
// the printer refuses it.
bool SetTemplatePaper(QPrinter& printer, int widthMm, int heightMm);

// Whether the barcode can be drawn in a label of `rec` (inner spaces not yet applied) at
// the printer's resolution: BarcodeTooBig when the space left is too small for it.
TSheetCheck CheckBarcodeFits(const TEan& control, const TEtiketrec& rec);

// Prints rec.Count labels from place `start` (rec as ComputeSheetLayout left it, inner
// spaces not yet applied). `progress` hears the number of labels done. Throws
// std::runtime_error when the print job cannot start or a label cannot be drawn; a PDF
// file is then removed rather than left empty or half written.
void PrintSheet(QPrinter& printer, TEan& control, const TEtiketrec& rec, int start,
                const std::function<void(int)>& progress = {});

// One full page at 8 pixels a millimetre, white, every place of the page drawn. A failure
// while drawing leaves what was drawn.
QImage RenderPreview(TEan& control, const TEtiketrec& rec, const std::function<void(int)>& progress = {});

}  // namespace morvanix
