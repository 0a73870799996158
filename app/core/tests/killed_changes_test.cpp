// Every change of several tables run in a real child process that is killed (SIGKILL) at a write
// of its commit: after the restart the tables hold either all of the change or none of it, and
// the independent recomputation finds the books consistent. The kill points double (1, 2, 4, ...)
// to keep the run short; PIRLEV_KILL_EVERY_WRITE kills at every write.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/core/tests/reference_script_helpers.h"
#include "app/core/tests/transaction_change_helpers.h"
#include "engine/core/table_journal.h"
#include "engine/dataset/dataset_library.h"
#include "test_support/child_process.h"

namespace pirlev {
namespace {

int NextKillPoint(int kill_at) {
  static const bool every = std::getenv("PIRLEV_KILL_EVERY_WRITE") != nullptr;
  return every ? kill_at + 1 : kill_at * 2;
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

using TChange = std::function<bool(TDm1& dm, TScriptedMessageService& script)>;

struct KilledChangesTest : testing::TransactionChangeTest {
  int32_t a = 0, b = 0, c = 0, sale = 0, invoice = 0, payment = 0;

  KilledChangesTest() {
    a = AddCard("Ali");
    b = AddCard("Ayşe");
    const int32_t gone = AddCard("Silinen");
    c = AddCard("Can");
    RunScript("DELETE FROM CARI WHERE KOD=" + std::to_string(gone) + ";", "CARI");
    sale = SaveInstalmentSale(a, {100, 150, 50});
    invoice = SaveInvoice(1, b, {{100, 2, 18}, {20, 3, 8}});
    payment = SavePayment(5, c, 75);
    OnInstalment(1);
    EXPECT_TRUE(dm->Taksit_Tahsilet(dm->TAKSIT, 1, true));
    dm->TAKSIT.Close();
    CloseModule();
    std::filesystem::copy(period, base, std::filesystem::copy_options::recursive);
  }

  void OnInstalment(int number) {
    ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0));
    if (!dm->TAKSIT.Active()) dm->TAKSIT.Open();
    dm->TAKSIT.Refresh();
    ASSERT_TRUE(dm->TAKSIT.Locate("TAKSITNO", tavrix::TVariant(number), 0));
  }

  // The stored books: every table a change may write, as tvx dumps them.
  std::string Books() {
    std::string books;
    for (const char* table : {"CARI", "ISLEM", "TAKSIT", "DETAY"})
      books += std::string(table) + "\n" + CommandOutput(std::string(TAVRIX_BIN_DIR) + "/tvx dump " + period + " " + table);
    return books;
  }
  std::vector<std::string> Differences() {
    std::vector<std::string> differences;
    for (const auto& fields : testing::RunReferenceScript("ledger_reference.py", {std::string(TAVRIX_BIN_DIR) + "/tvx", period}))
      if (fields[0] == "differs") differences.push_back(fields[1] + " " + fields[2] + " " + fields[3]);
    return differences;
  }
  void RestoreBase() {
    std::filesystem::remove_all(period);
    std::filesystem::copy(base, period, std::filesystem::copy_options::recursive);
  }

  // `change` in a child process on the base books, killed before the `kill_at`-th write of its
  // commit (0: never). The child's result, -1 when it was killed.
  int RunChild(const TChange& change, int kill_at) {
    RestoreBase();
    const std::string data = temp.Path() + "/DATA/";
    return tavrix::testing::RunInChild([&] {
      try {
        tavrix::StartTavrixDatasets();
        TDm1& child = *new TDm1;  // the process ends without tearing it down
        TDonemDosyaKontrolRec rec;
        child.CheckDonemDosya(period, rec);
        child.DB1.Open();
        child.DB1.Session()->SetPrivateDir(temp.Path());
        child.BuildCopyFieldLists();
        child.CreateGeneralTables(data);
        child.USER.Open();
        child.CARI.Open();
        child.ISLEM.Open();
        int writes = 0;
        if (kill_at > 0) {
          tavrix::SetJournalStepHook([&] {
            if (++writes == kill_at) kill(getpid(), SIGKILL);
          });
        }
        return change(child, script) ? 0 : 2;
      } catch (const std::exception& error) {
        std::cerr << "child: " << error.what() << std::endl;
        return 99;
      }
    });
  }

  // Runs `change` whole, then killed at one write after another until a run outlives its commit.
  void KillThroughout(const TChange& change) {
    RestoreBase();
    const std::string before = Books();
    EXPECT_EQ(Differences(), std::vector<std::string>{});
    ASSERT_EQ(RunChild(change, 0), 0);
    const std::string after = Books();
    ASSERT_NE(after, before);
    EXPECT_EQ(Differences(), std::vector<std::string>{});
    for (int kill_at = 1;; kill_at = NextKillPoint(kill_at)) {
      ASSERT_LT(kill_at, 2000);
      SCOPED_TRACE(kill_at);
      const int result = RunChild(change, kill_at);
      const std::string books = Books();
      // Either state was recomputed once above; anything else is shown with what it breaks.
      if (books != before && books != after) {
        ADD_FAILURE() << "neither before nor after the change:\n" << books;
        EXPECT_EQ(Differences(), std::vector<std::string>{});
      }
      if (result != -1) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(books, after);
        EXPECT_GT(kill_at, 1);  // at least one kill fell inside the commit
        break;
      }
      if (HasFailure()) break;
    }
  }

  // The child's TAKSIT standing on instalment `number` of the sale.
  void OnSaleInstalment(TDm1& dm, int number) {
    dm.ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0);
    dm.TAKSIT.Open();
    dm.TAKSIT.Locate("TAKSITNO", tavrix::TVariant(number), 0);
  }

  std::string base = temp.Path() + "/base/";
};

TEST_F(KilledChangesTest, InstalmentCollectionsAllOrNothing) {
  SCOPED_TRACE("pay");
  KillThroughout([this](TDm1& dm, TScriptedMessageService&) {
    OnSaleInstalment(dm, 2);
    return dm.Taksit_Tahsilet(dm.TAKSIT, 1, true);
  });
  SCOPED_TRACE("change");
  KillThroughout([this](TDm1& dm, TScriptedMessageService&) {
    OnSaleInstalment(dm, 1);
    dm.TaksitOdemeWindow = [&dm](int, tavrix::TDataSet&) {
      dm.KOPYAISLEM.Edit();
      dm.KOPYAISLEM.FieldByName("ALACAK").SetAsFloat(60);
      dm.KOPYAISLEM.Post();
      return true;
    };
    return dm.Taksit_Tahsilet(dm.TAKSIT, 0, false);
  });
  SCOPED_TRACE("cancel");
  KillThroughout([this](TDm1& dm, TScriptedMessageService&) {
    OnSaleInstalment(dm, 1);
    return dm.CancelTaksitOdeme(dm.TAKSIT, false);
  });
}

TEST_F(KilledChangesTest, DeletionsAndMovesAllOrNothing) {
  SCOPED_TRACE("sale deleted with its collection");
  KillThroughout([this](TDm1& dm, TScriptedMessageService&) { return dm.DeleteIslem(sale, false); });
  SCOPED_TRACE("invoice moved");
  KillThroughout([this](TDm1& dm, TScriptedMessageService& script) {
    dm.CariSecWindow = [this](int32_t, const std::string&) {
      TSecimRec choice;
      choice.Secili = true;
      choice.Kod = c;
      choice.Adi = "Can";
      return choice;
    };
    script.PressKey('E');
    dm.ISLEM.Locate("ISNO", tavrix::TVariant(invoice), 0);
    return dm.ChangeIslemCari(dm.ISLEM);
  });
  SCOPED_TRACE("card deleted with everything");
  KillThroughout([this](TDm1& dm, TScriptedMessageService&) { return dm.DeleteCariTamamen(a, false); });
}

TEST_F(KilledChangesTest, AccountCodesAllOrNothing) {
  SCOPED_TRACE("code changed");
  KillThroughout([this](TDm1& dm, TScriptedMessageService& script) {
    script.EnterText("12");
    dm.CARI.Locate("KOD", tavrix::TVariant(a), 0);
    return dm.ChangeCariKod(dm.CARI, "KOD");
  });
  SCOPED_TRACE("codes renumbered");
  KillThroughout([](TDm1& dm, TScriptedMessageService&) { return dm.RenumberCariKod(false); });
}

}  // namespace
}  // namespace pirlev
