// What the control's tests share: the one application object, pictures painted through
// the control, and the two barcode readers run once over many pictures.
#pragma once

#include <QApplication>
#include <QImage>
#include <map>
#include <string>
#include <vector>

#include "barcode/control/barcode_control.h"

namespace morvanix::testing {

// The process' QApplication (offscreen), made on first use and never destroyed.
QApplication& App();

// `control` drawn by PaintOnCanvas into `box` on a white page of `page` pixels.
QImage PaintPicture(TEan& control, const QRect& box, const QSize& page);

// Writes `image` as an 8-bit grey PNG, the form both readers take.
void SaveGreyPng(const QImage& image, const std::string& path);

// zbarimg over all `pictures` in one run: for each picture the symbols read, as
// "TYPE:data" lines, sorted. `options` go before the pictures (symbology switches).
std::map<std::string, std::vector<std::string>> ReadWithZbar(const std::vector<std::string>& pictures,
                                                             const std::vector<std::string>& options = {});

// The zxing-cpp reader over all `pictures` in one run: for each picture the symbols read,
// as "FORMAT\thex of the bytes" lines, sorted.
std::map<std::string, std::vector<std::string>> ReadWithZxing(const std::vector<std::string>& pictures);

std::string Hex(const std::string& bytes);

}  // namespace morvanix::testing
