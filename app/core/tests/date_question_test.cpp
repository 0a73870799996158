/*
 * Runs the date question's confirmation rules without a window. Stub edits supply text and dates,
 * CheckTarihSor judges them, and a table states the verdict, the message, the edit to focus and
 * the two output dates. The captions for one and two dates follow at the end.
 */
#include "app/core/date_question.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

// An edit with fixed content whose setters do nothing. With broken set it still has text, but
// Date() throws, which the check must treat like a missing date.
class TStubEdit : public TDateEdit {
 public:
  TStubEdit(std::string text, tavrix::TDateTime date, bool broken = false)
      : text_(std::move(text)), date_(date), broken_(broken) {}
  std::string Text() const override { return text_; }
  tavrix::TDateTime Date() const override {
    if (broken_) throw std::runtime_error("no date");
    return date_;
  }
  void SetDate(tavrix::TDateTime) override {}
  void SetFocus() override {}

 private:
  std::string text_;
  tavrix::TDateTime date_;
  bool broken_;
};

TEST(DateQuestion, TamamChecks) {
  const TStubEdit empty("", 0), day1("1", 100), day2("2", 101), broken("x", 0, true);
  struct {
    bool OneDate;
    const TDateEdit &First, &Second;
    bool Confirmed;
    const char* Error;
    // 1 and 2 name the first and second edit; 0 goes with a confirmed answer.
    int Focus;
    double First_, Second_;
  } const cases[] = {
      {false, empty, day2, false, "! İlk tarihi giriniz.", 1, -1, -1},
      {false, broken, day2, false, "! İlk tarihi giriniz.", 1, -1, -1},
      {false, day1, empty, false, "! Son tarihi giriniz.", 2, -1, -1},
      {false, day2, day1, false, "! Son tarih ilk tarihten önce olamaz.", 2, -1, -1},
      {false, day1, day1, true, "", 0, 100, 100},
      {false, day1, day2, true, "", 0, 100, 101},
      {true, day2, day1, true, "", 0, 101, 100},   // one date: the hidden second is taken as it is
      {true, day1, empty, true, "", 0, 100, -1},  // and kept when it holds none
      {true, empty, day1, false, "! İlk tarihi giriniz.", 1, -1, -1},
  };
  for (const auto& c : cases) {
    // No stub holds -1, so a -1 afterwards proves the output was left alone, even for the empty
    // edit, whose date is 0.
    double first = -1, second = -1;
    const TTarihSorCheck check = CheckTarihSor(c.OneDate, c.First, c.Second, first, second);
    EXPECT_EQ(check.Confirmed, c.Confirmed);
    EXPECT_EQ(U(check.Error), c.Error);
    EXPECT_EQ(check.Focus, c.Focus);
    EXPECT_EQ(first, c.First_);
    EXPECT_EQ(second, c.Second_);
  }
  EXPECT_EQ(U(TarihSorTexts(false).Caption), "Tarihleri Belirleyiniz");
  EXPECT_EQ(U(TarihSorTexts(true).Caption), "Tarihi Belirleyiniz");
  EXPECT_EQ(U(TarihSorTexts(true).FirstLabel), "Tarih : ");
  EXPECT_EQ(U(TarihSorTexts(false).FirstLabel), "İlk Tarih");
}

}  // namespace
}  // namespace pirlev
