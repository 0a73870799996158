// label-print as a separate process: the same layout and printing as the window.
#include <gtest/gtest.h>

#include "barcode/app/tests/app_test_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using tavrix::testing::ErrorOutput;
using tavrix::testing::RunProgram;
using tavrix::testing::TempFolder;

// Captures the error output, so that a failed run can print its reason and refusals can be
// searched for their message.
tavrix::testing::RunOptions Captured() {
  tavrix::testing::RunOptions options;
  options.errors = ErrorOutput::Capture;
  return options;
}

const std::string kLabelPrint = std::string(TAVRIX_BIN_DIR) + "/label-print";

// The tool gets twelve digits and adds the check digit: the weighted sum of 869014301497 is 31 + 3
// x 21 = 94, so 6 completes it to 8690143014976. Places count from 0, so three labels from place 5
// fill 5, 6 and 7.
TEST(LabelPrint, ThreeLabelsFromPlaceFiveOnA4) {
  TempFolder dir;
  const std::string pdf = dir.File("labels.pdf");
  const auto run = RunProgram({kLabelPrint, "--sheet", "40,20,10,10,10,10,10,10", "--count", "3", "--start", "5",
                               "869014301497", "1", "ÜST", "ALT", pdf},
                              Captured());
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output, "8690143014976: 3 labels from place 5; page 210.00 x 297.00 mm, 3 columns x 9 rows\n");
  const auto info = RunProgram({"pdfinfo", pdf});
  EXPECT_NE(info.output.find("(A4)"), std::string::npos) << info.output;
  EXPECT_EQ(testing::PlacesWithCode(pdf, "8690143014976"), (std::vector<int>{5, 6, 7}));
}

// Place 26 is the last of the 27 places, so the second label has to open a new page and land on
// its place 0. Kind 0 is EAN-8, where 8690143 gets the check digit 7.
TEST(LabelPrint, ARunGoesOnToTheNextPage) {
  TempFolder dir;
  const std::string pdf = dir.File("two.pdf");
  const auto run = RunProgram({kLabelPrint, "--count", "2", "--start", "26", "--inner", "2,1", "8690143", "0", "", "",
                               pdf},
                              Captured());
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(RunProgram({"pdfinfo", pdf}).output.find("Pages:           2"), std::string::npos);
  EXPECT_EQ(testing::PlacesWithCode(pdf, "86901437", 1), (std::vector<int>{26}));
  EXPECT_EQ(testing::PlacesWithCode(pdf, "86901437", 2), (std::vector<int>{0}));
}

// Compares what the tool reports with what the PDF says: 297 x 210 mm is 842 x 595 points, wider
// than high.
TEST(LabelPrint, TemplateTenIsLandscape) {
  TempFolder dir;
  const std::string pdf = dir.File("t10.pdf");
  const auto run =
      RunProgram({kLabelPrint, "--template", "10", "--count", "4", "8690143014975", "1", "", "", pdf},
                 Captured());
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.output.find("page 297.00 x 210.00 mm, 2 columns x 2 rows"), std::string::npos) << run.output;
  EXPECT_NE(RunProgram({"pdfinfo", pdf}).output.find("842 x 595 pts (A4)"), std::string::npos);
}

// Separates two kinds of failure. Status 1 means the command line was understood but the label job
// is refused; status 2 means the arguments themselves are wrong, such as a template number one
// past 97.
TEST(LabelPrint, RefusalsAndUsage) {
  TempFolder dir;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--count", "3", "--start", "27", "8690143014975", "1", "", ""}, 1, "Sayfadaki etiket sayısı = 27"},
      {{"--count", "0", "8690143014975", "1", "", ""}, 1, "Etiket Sayısı Hatalı"},
      {{"--count", "1", "--inner", "40,1", "8690143014975", "1", "", ""}, 1, "Etiketiçi yatay boşluk"},
      // 40 mm less twice 19 leaves 2 mm, too narrow for an EAN-13: refused, not printed empty.
      {{"--count", "1", "--inner", "19,1", "8690143014975", "1", "", ""}, 1, "Barkod etikete sığmıyor"},
      {{"--count", "1", "12AB", "1", "", ""}, 1, "BARKOD HATALI"},
      {{"--count", "1", "8690143014975", "2", "", ""}, 2, "KIND is 0"},
      {{"--count", "1", "--sheet", "40,20", "8690143014975", "1", "", ""}, 2, "eight lengths"},
      {{"--count", "1", "--template", "98", "8690143014975", "1", "", ""}, 2, "0 to 97"},
      {{"8690143014975", "1", "", ""}, 2, "usage"},
  };
  for (const Case& c : cases) {
    // The PDF name is added here as the last argument, so the table rows stop at the footer text.
    // The last row fails for its missing --count.
    std::vector<std::string> arguments{kLabelPrint};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back(dir.File("x.pdf"));
    const auto run = RunProgram(arguments, Captured());
    EXPECT_EQ(run.exitCode, c.status) << c.message;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
  // One check covers the whole table because the cases share this file name: a PDF written by one
  // of them would make the text non-empty.
  EXPECT_EQ(tavrix::testing::ReadWholeFile(dir.File("x.pdf")), "");
}

}  // namespace
}  // namespace morvanix
