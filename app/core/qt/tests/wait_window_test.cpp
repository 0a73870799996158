// The shared wait window: what it shows, that the user cannot close it, and the data module's
// query routines showing it while a query runs and freeing it before a failure is told.
#include "app/core/qt/wait_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/core/data_module.h"
#include "app/core/message_box.h"
#include "engine/dataset/dataset_library.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(WaitWindow, ShowsItsTextsAndProgressAndStaysUntilTheProgramClosesIt) {
  ASSERT_EQ(SharedWaitWindow(), nullptr);
  ShowWaitWindow(tavrix::Utf8ToWin1254("Yedek alınıyor"), 0, 50, 5, true);
  TFrmBekle* window = SharedWaitWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), Q("LÜTFEN BEKLEYİNİZ..."));
  EXPECT_EQ(window->LbBaslik()->text(), Q("Yedek alınıyor"));
  EXPECT_EQ(window->Track1()->minimum(), 0);
  EXPECT_EQ(window->Track1()->maximum(), 50);
  EXPECT_EQ(window->Track1()->value(), 5);
  EXPECT_EQ(window->size(), QSize(335, 107));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
  window->StepProgress();
  EXPECT_EQ(window->Track1()->value(), 6);
  window->SetProgress(40);
  EXPECT_EQ(window->Track1()->value(), 40);
  // The message and range only take effect at the next show.
  window->SetMessage("ikinci");
  EXPECT_EQ(window->LbBaslik()->text(), Q("Yedek alınıyor"));
  // Escape and a close leave it up.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  // A second show reuses it; closing frees it.
  ShowWaitWindow("ikinci", 0, 100, 0, true);
  EXPECT_EQ(SharedWaitWindow(), window);
  EXPECT_EQ(window->LbBaslik()->text(), Q("ikinci"));
  EXPECT_EQ(window->Track1()->maximum(), 100);
  CloseWaitWindow();
  EXPECT_EQ(SharedWaitWindow(), nullptr);
  CloseWaitWindow();  // none: nothing happens
  // Without the show flag it is made and set, but not shown.
  ShowWaitWindow("gizli", 0, 10, 0, false);
  ASSERT_NE(SharedWaitWindow(), nullptr);
  EXPECT_FALSE(SharedWaitWindow()->isVisible());
  CloseWaitWindow();
}

// The Qt window as the query routines drive it, noting what was on screen at each call.
struct WatchedWaitWindow : TQtQueryWaitWindow {
  void Show(const std::string& text, int min, int max) override {
    TQtQueryWaitWindow::Show(text, min, max);
    TFrmBekle* window = SharedWaitWindow();
    Shown = window != nullptr && window->isVisible();
    if (window != nullptr) Label = window->LbBaslik()->text();
  }
  bool Shown = false;
  QString Label;
};

// Notes whether the wait window was gone when a message came.
struct WatchingMessages : TMessageService {
  int16_t ShowMessage(const TMessageBoxLayout&) override {
    ++Count;
    WaitWindowGone = SharedWaitWindow() == nullptr;
    return 1;
  }
  std::optional<std::string> ShowInput(const TInputBoxLayout&) override { return std::nullopt; }
  int Count = 0;
  bool WaitWindowGone = false;
};

TEST(WaitWindow, TheQueryRoutinesShowItWhileAQueryRuns) {
  tavrix::testing::TempFolder temp;
  tavrix::StartTavrixDatasets();
  {
    WatchingMessages messages;
    TMessageServiceScope scope(messages);
    TDm1 dm;
    const std::string period = temp.Path() + "/DATA/2026/";
    std::filesystem::create_directories(period);
    TDonemDosyaKontrolRec rec;
    dm.CheckDonemDosya(period, rec);
    dm.CreateMissingDonemTables();
    dm.DBSession.SetPrivateDir(temp.Path());
    WatchedWaitWindow wait;
    TQueryWaitWindow* previous = SetQueryWaitWindow(&wait);

    std::unique_ptr<tavrix::TTavrixQuery> query;
    dm.CreateReadQuery(query);
    query->SetSQLText("SELECT * FROM ULKE");
    EXPECT_EQ(dm.OpenQueryWithWait(*query, tavrix::Utf8ToWin1254("Ülke"), true), 0);
    EXPECT_TRUE(wait.Shown);
    EXPECT_EQ(wait.Label, Q("Ülke sorgusu çalıştırılıyor"));
    EXPECT_EQ(SharedWaitWindow(), nullptr);

    // A failure: the window is gone before the message tells it.
    wait.Shown = false;
    query->SetSQLText("SELECT * FROM YOKTABLO");
    EXPECT_EQ(dm.OpenQueryWithWait(*query, "Yok", true), -1);
    EXPECT_TRUE(wait.Shown);
    EXPECT_EQ(messages.Count, 1);
    EXPECT_TRUE(messages.WaitWindowGone);
    EXPECT_EQ(SharedWaitWindow(), nullptr);
    dm.FreeReadQuery(query);
    SetQueryWaitWindow(previous);
  }
  tavrix::StopTavrixDatasets();
}

}  // namespace
}  // namespace pirlev
