/*
 * Checks the layout that LayoutMessageBox builds from a string of button letters, then the answers
 * that ShowMessageBox and ShowInputBox give through a scripted service. An answer has to be queued
 * before its box is opened, and a TMessageServiceScope stays alive around those calls because the
 * service is process-wide state. Literals here are UTF-8 while captions are compared in Win-1254,
 * so Turkish text whose bytes matter goes through W.
 */
#include "app/core/message_box.h"

#include <gtest/gtest.h>

#include "app/core/scripted_messages.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// Custom is matched to Letters by position, and an empty entry leaves the standard caption: "ET"
// with {"KlasörüAç", "", ""} renames the E button and keeps &TAMAM. Escape is the result of
// leaving by the Escape key.
struct ButtonSetCase {
  const char* Letters;  // UTF-8
  std::array<const char*, 3> Custom;
  std::vector<std::pair<const char*, int16_t>> Buttons;  // caption (UTF-8), result
  int16_t Escape;
};

class ButtonSets : public ::testing::TestWithParam<ButtonSetCase> {};

TEST_P(ButtonSets, CaptionsResultsDefaultAndEscape) {
  const ButtonSetCase& c = GetParam();
  const TMessageBoxLayout layout =
      LayoutMessageBox("C", "x", 0, W(c.Letters), false, {W(c.Custom[0]), W(c.Custom[1]), W(c.Custom[2])});
  // Stops the test on a wrong count, because the loop below indexes layout.Buttons by the expected
  // size.
  ASSERT_EQ(layout.Buttons.size(), c.Buttons.size());
  for (size_t i = 0; i < c.Buttons.size(); ++i) {
    EXPECT_EQ(layout.Buttons[i].Caption, W(c.Buttons[i].first)) << i;
    EXPECT_EQ(layout.Buttons[i].Result, c.Buttons[i].second) << i;
  }
  // The default follows the order of the letters, not their meaning: "HE" makes &HAYIR the
  // default, "EH" makes it &EVET.
  EXPECT_EQ(layout.DefaultButton, 0u);
  EXPECT_EQ(layout.EscapeResult, c.Escape);
}

// A and İ share a caption but differ in result, 3 against 2. Escape gives mrNo when an H button is
// present, and mrCancel for a lone &TAMAM although no button there carries that result. No letters
// at all still yield &TAMAM, and "EHTE" shows that a fourth letter is dropped.
INSTANTIATE_TEST_SUITE_P(
    MessageBox, ButtonSets,
    ::testing::Values(ButtonSetCase{"T", {"", "", ""}, {{"&TAMAM", 1}}, mrCancel},
                      ButtonSetCase{"HE", {"", "", ""}, {{"&HAYIR", 7}, {"&EVET", 6}}, mrNo},
                      ButtonSetCase{"EH", {"", "", ""}, {{"&EVET", 6}, {"&HAYIR", 7}}, mrNo},
                      ButtonSetCase{"ET", {"KlasörüAç", "", ""}, {{"KlasörüAç", 6}, {"&TAMAM", 1}}, mrCancel},
                      ButtonSetCase{"TEH", {"", "", ""}, {{"&TAMAM", 1}, {"&EVET", 6}, {"&HAYIR", 7}}, mrNo},
                      ButtonSetCase{"A", {"", "", ""}, {{"İ&PTAL", 3}}, mrAbort},
                      ButtonSetCase{"İ", {"", "", ""}, {{"İ&PTAL", 2}}, mrCancel},
                      ButtonSetCase{"Eİ", {"&Sil", "", ""}, {{"&Sil", 6}, {"İ&PTAL", 2}}, mrCancel},
                      // An unknown letter keeps the dialog's own button and ignores its custom caption.
                      ButtonSetCase{"EX", {"", "Yok", ""}, {{"&EVET", 6}, {"İ&PTAL", 2}}, mrCancel},
                      ButtonSetCase{"", {"", "", ""}, {{"&TAMAM", 1}}, mrCancel},
                      ButtonSetCase{"EHTE", {"", "", ""}, {{"&EVET", 6}, {"&HAYIR", 7}, {"&TAMAM", 1}}, mrNo}));

TEST(MessageBox, KeyboardAnswersThroughTheScriptedService) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  struct KeyCase {
    const char* Letters;
    char Key;
    int16_t Result;
  } cases[] = {{"HE", 'E', 6}, {"HE", 'e', 6}, {"HE", 'h', 7},  {"EH", 'E', 6}, {"T", 't', 1},
               {"A", 'P', 3},  {"İ", 'p', 2},  {"TEH", 'H', 7}, {"ET", 'T', 1}};
  for (const KeyCase& c : cases) {
    // Each pass queues one answer that the next box consumes. The key is the letter after & in the
    // caption, so İ&PTAL answers to P and not to İ.
    script.PressKey(c.Key);
    EXPECT_EQ(ShowMessageBox("Soru", "x", 3, W(c.Letters)), c.Result) << c.Letters << " " << c.Key;
  }
  // Enter presses the first button; Escape the cancelling one.
  script.PressEnter();
  EXPECT_EQ(ShowMessageBox("Soru", "x", 3, "HE"), mrNo);
  script.PressEnter();
  EXPECT_EQ(ShowMessageBox("Soru", "x", 3, "EH"), mrYes);
  script.PressEscape();
  EXPECT_EQ(ShowMessageBox("Soru", "x", 3, "EH"), mrNo);
  // The index counts from zero in layout order, so 1 is &EVET in an "HE" box.
  script.ClickButton(1);
  EXPECT_EQ(ShowMessageBox("Soru", "x", 3, "HE"), mrYes);
  EXPECT_TRUE(script.AllAnswersUsed());
  // A key that presses nothing, or a box without an answer, fails instead of blocking.
  script.PressKey('X');
  EXPECT_THROW(ShowMessageBox("Soru", "x", 3, "HE"), std::logic_error);
  EXPECT_THROW(ShowMessageBox("Soru", "x", 3, "HE"), std::logic_error);
}

TEST(MessageBox, AcceleratorOfATurkishLetterMatchesEitherCase) {
  const TMessageBoxLayout layout = LayoutMessageBox("C", "x", 0, "EH", false, {W("&İleri"), W("&ılık"), ""});
  EXPECT_EQ(layout.AnswerToKey('i'), mrYes);  // i upper-cases to İ in Turkish
  // Taking [0] yields the whole letter because Win-1254 stores İ in one byte; in UTF-8 it would be
  // half of it.
  EXPECT_EQ(layout.AnswerToKey(W("İ")[0]), mrYes);
  EXPECT_EQ(layout.AnswerToKey('I'), mrNo);
  EXPECT_EQ(layout.AnswerToKey(W("ı")[0]), mrNo);
  EXPECT_FALSE(layout.AnswerToKey('&').has_value());
}

TEST(MessageBox, IconWeightAndLineBreaksKeptUntilDisplay) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  // Seven answers are queued for seven boxes: six from the loop over kinds 0 to 5 and one for kind
  // 255.
  for (int kind = 0; kind < 7; ++kind) script.PressEnter();
  const std::string text = "Bir\r\rİki\r\nÜç";
  // The last argument turns bold off: odd kinds pass true, and the check below expects Bold for
  // the even ones.
  for (uint8_t kind = 0; kind < 6; ++kind) ShowMessageBox("C", text, kind, "T", kind % 2 == 1);
  ShowMessageBox("C", "", 255, "T");
  const auto& shown = script.Messages();
  const TMessageIcon expected[] = {TMessageIcon::Warning, TMessageIcon::Stop, TMessageIcon::Information,
                                   TMessageIcon::Help,    TMessageIcon::None, TMessageIcon::DialogDefault};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(shown[i].Icon, expected[i]);
    EXPECT_EQ(shown[i].Bold, i % 2 == 0);
    EXPECT_EQ(shown[i].Text, text);
  }
  EXPECT_EQ(shown[6].Icon, TMessageIcon::DialogDefault);
  // A lone \r becomes one \n and the pair \r\n also becomes one, so \r\r gives an empty line. Text
  // itself keeps the original breaks.
  EXPECT_EQ(shown[0].DisplayText(), "Bir\n\nİki\nÜç");
}

TEST(MessageBox, NoServiceIsAnErrorNotABlock) {
  // The former service is put back at the end so that later tests in the process are not left
  // without one.
  TMessageService* previous = SetMessageService(nullptr);
  EXPECT_THROW(ShowMessageBox("C", "x", 0, "T"), std::logic_error);
  SetMessageService(previous);
}

TEST(InputBox, BlankValueStartsEmptyAndCancelKeepsTheValue) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  // The blank value is offered as an empty text, yet cancelling leaves the caller's three blanks
  // in place.
  std::string value = "   ";
  script.CancelInput();
  EXPECT_FALSE(ShowInputBox("Başlık", "Adı", "TAMAM", "VAZGEÇ", value));
  EXPECT_EQ(value, "   ");
  EXPECT_EQ(script.Inputs()[0].InitialText, "");

  value = "  Ali Veli \t";
  // Confirming takes the offered text unchanged. It was trimmed at both ends before being offered,
  // so "Ali Veli" comes back without blanks or tab.
  script.ConfirmInput();
  EXPECT_TRUE(ShowInputBox("B", "P", "OK", "X", value, true));
  EXPECT_EQ(value, "Ali Veli");
  EXPECT_TRUE(script.Inputs()[1].Password);

  // Trimming applies to the offered text and not to typed text, so the blank at the end survives.
  script.EnterText(W("Şifre "));
  EXPECT_TRUE(ShowInputBox("B", "P", "OK", "X", value));
  EXPECT_EQ(value, W("Şifre "));

  script.PressEnter();  // a message answer for an input box is a script fault
  EXPECT_THROW(ShowInputBox("B", "P", "OK", "X", value), std::logic_error);
  EXPECT_EQ(value, W("Şifre "));
}

}  // namespace
}  // namespace pirlev
