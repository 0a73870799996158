// Server procedures (request 1251) through a server in this process: the application's
// procedure event gets the client's parameters (BLOBs included) and its output goes back; its
// progress reaches the client as call-backs of kind 7, whose answer "go on" lets it go on and
// "stop" stops it; a procedure the user may not run is answered as one that does not exist.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_params.h"
#include "engine/core/remote_procedure.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"
#include "engine/server/configuration.h"
#include "engine/server/tests/firm_server_fixture.h"

namespace tavrix {
namespace {

constexpr uint16_t kUnknownProcedure = 11300;

struct TProgressLine {
  std::string Text;
  uint16_t Percent;
};

// "Topla" adds its integer parameters and answers the sum, the count of steps it made, its
// text parameter's bytes in upper case and its BLOB reversed; each step tells its progress
// ("Adım N", percent) and stops when asked to.
void Topla(void*, TEventHandlerFlag* session, const std::string& name, const TProcedureParams& input,
           TProcedureParams& output) {
  // The name comes as the client wrote it; procedure names are found without regard to case.
  if (!SameTextAscii(name, "Topla") && !SameTextAscii(name, "Gizli")) return;
  const TParamBlock in = FromProcedureParams(input, TAVRIX_REMOTEINVREQUEST);
  int32_t sum = 0, steps = 0;
  std::string text, blob;
  bool abort = false;
  for (size_t i = 0; i < in.Definitions.size() && !abort; ++i) {
    const std::optional<std::string> value = ParamValue(in, i);
    const uint8_t type = in.Definitions[i].Type();
    if (type == FLD_INTEGER && value) {
      int32_t number = 0;
      std::memcpy(&number, value->data(), sizeof number);
      sum += number;
    } else if (type == FLD_STRING && value) {
      text = value->c_str();
      for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    } else if (type == FLD_BLOB && value) {
      blob.assign(value->rbegin(), value->rend());
    }
    ++steps;
    static_cast<TDataSession*>(session)->SendProcedureProgress(
        "Adım " + std::to_string(steps), int32_t(steps * 100 / in.Definitions.size()), abort);
  }
  TParamBlock out;
  AddParam(out, TFieldDefinition::Make(1, "Toplam", FLD_INTEGER), &sum);
  AddParam(out, TFieldDefinition::Make(2, "Adim", FLD_INTEGER), &steps);
  TFieldDefinition upper = TFieldDefinition::Make(3, "Metin", FLD_STRING, 0, uint16_t(text.size() + 1));
  std::string stored = text;
  stored.resize(upper.StorageSize(), '\0');
  AddParam(out, upper, stored.data());
  AddBlobParam(out, TFieldDefinition::Make(4, "Ters", FLD_BLOB, SUB_MEMO), blob);
  output = ToProcedureParams(std::move(out));
}

class ProcedureRequestsTest : public testing::TFirmServerTest {
 protected:
  ProcedureRequestsTest() : TFirmServerTest(TConfiguration::AllRights()) {
    TConfiguration& configuration = server_->Configuration();
    configuration.AddUser("Yonetici", TSecretText("yon-1"), "", true, 4);
    configuration.AddProcedure("Topla", "");
    configuration.AddProcedureUser("Topla", "K*", 1);
    // Kasa holds a right on "Gizli", but not right 0, which running needs.
    configuration.AddProcedure("Gizli", "");
    configuration.AddProcedureUser("Gizli", "Kasa", 0b110);
    engine_.SetServerProcedureCallback(nullptr, &Topla);
  }
  std::unique_ptr<TRemoteConnection> Connect(const std::string& user, const std::string& password) {
    auto client = std::make_unique<TRemoteConnection>(engine_, Client());
    client->Login(user, TSecretText(password));
    client->SetProcedureProgress([this](const std::string& text, uint16_t percent, bool& go_on) {
      progress_.push_back({text, percent});
      if (stop_after_ > 0 && int(progress_.size()) >= stop_after_) go_on = false;
    });
    return client;
  }
  static TParamBlock Input(const std::vector<int32_t>& numbers, const std::string& text, const std::string& blob) {
    TParamBlock block;
    int16_t number = 1;
    for (int32_t value : numbers) AddParam(block, TFieldDefinition::Make(number++, "Sayi", FLD_INTEGER), &value);
    TFieldDefinition field = TFieldDefinition::Make(number++, "Metin", FLD_STRING, 0, 20);
    std::string stored = text;
    stored.resize(field.StorageSize(), '\0');
    AddParam(block, field, stored.data());
    AddBlobParam(block, TFieldDefinition::Make(number++, "Veri", FLD_BLOB, SUB_MEMO), blob);
    return block;
  }
  static int32_t IntOf(const TParamBlock& block, size_t index) {
    int32_t value = 0;
    const std::optional<std::string> stored = ParamValue(block, index);
    if (stored) std::memcpy(&value, stored->data(), sizeof value);
    return value;
  }

  std::vector<TProgressLine> progress_;
  int stop_after_ = 0;
};

TEST_F(ProcedureRequestsTest, ParametersGoBothWaysWithTheirBlobs) {
  auto client = Connect("Kasa", "kasa-1");
  std::string blob(70000, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = char(i * 7);
  const TParamBlock output = RemoteRunProcedure(*client, "topla", Input({5, -2, 40}, "kâr", blob));
  ASSERT_EQ(output.Count(), 4);
  EXPECT_EQ(output.Definitions[0].Name(), "Toplam");
  EXPECT_EQ(IntOf(output, 0), 43);
  EXPECT_EQ(IntOf(output, 1), 5);
  EXPECT_EQ(ParamValue(output, 2)->c_str(), std::string("KâR"));
  EXPECT_EQ(*ParamValue(output, 3), std::string(blob.rbegin(), blob.rend()));
  // Each step's progress came before the reply, in order, with its text.
  ASSERT_EQ(progress_.size(), 5u);
  EXPECT_EQ(progress_[0].Text, "Adım 1");
  EXPECT_EQ(progress_[0].Percent, 20);
  EXPECT_EQ(progress_[4].Percent, 100);
  // An empty BLOB and no parameters at all travel too.
  EXPECT_EQ(ParamValue(RemoteRunProcedure(*client, "Topla", Input({}, "", "")), 3), std::string());
  EXPECT_EQ(IntOf(RemoteRunProcedure(*client, "Topla", TParamBlock{}), 0), 0);
}

TEST_F(ProcedureRequestsTest, TheClientStopsAProcedureByItsAnswer) {
  auto client = Connect("Kasa", "kasa-1");
  stop_after_ = 2;
  const TParamBlock output = RemoteRunProcedure(*client, "Topla", Input({1, 2, 3, 4}, "a", "b"));
  EXPECT_EQ(progress_.size(), 2u);
  EXPECT_EQ(IntOf(output, 1), 2);
  EXPECT_EQ(IntOf(output, 0), 3);
  // A client without a progress handler lets it go on.
  client->SetProcedureProgress({});
  EXPECT_EQ(IntOf(RemoteRunProcedure(*client, "Topla", Input({1, 2, 3, 4}, "a", "b")), 1), 6);
}

// A status text of any length reaches the client; a progress handler that fails ends the
// exchange the server waits on, and the next call gets its own answer, not the stopped one's.
TEST_F(ProcedureRequestsTest, ProgressTextsOfAnyLengthAndAFailingHandler) {
  engine_.SetServerProcedureCallback(nullptr, [](void*, TEventHandlerFlag* session, const std::string&,
                                                 const TProcedureParams& input, TProcedureParams& output) {
    bool abort = false;
    static_cast<TDataSession*>(session)->SendProcedureProgress(std::string(300, 'u') + "ç", 50, abort);
    const int32_t count = input.Count;
    TParamBlock out;
    AddParam(out, TFieldDefinition::Make(1, "Sayi", FLD_INTEGER), &count);
    output = ToProcedureParams(std::move(out));
  });
  auto client = Connect("Kasa", "kasa-1");
  EXPECT_EQ(IntOf(RemoteRunProcedure(*client, "Topla", Input({1, 2}, "a", "b")), 0), 4);
  ASSERT_EQ(progress_.size(), 1u);
  EXPECT_EQ(progress_[0].Text, std::string(300, 'u') + "ç");
  EXPECT_EQ(progress_[0].Percent, 50);

  client->SetProcedureProgress([](const std::string&, uint16_t, bool&) { throw std::runtime_error("kullanıcı"); });
  EXPECT_THROW(RemoteRunProcedure(*client, "Topla", Input({1, 2, 3}, "a", "b")), std::runtime_error);
  client->SetProcedureProgress({});
  EXPECT_EQ(IntOf(RemoteRunProcedure(*client, "Topla", Input({}, "a", "b")), 0), 2);
}

// The refusal names the procedure and says nothing about whether it exists.
TEST_F(ProcedureRequestsTest, AProcedureWithoutTheRightIsAnsweredAsUnknown) {
  struct TCase {
    const char* user;
    const char* password;
    const char* procedure;
    uint16_t error;
  } cases[] = {
      {"Kasa", "kasa-1", "Topla", 0},         {"Kasa", "kasa-1", "Gizli", kUnknownProcedure},
      {"Kasa", "kasa-1", "Yok", kUnknownProcedure}, {"Kasa", "kasa-1", "", kUnknownProcedure},
      {"Muhasebe", "muh-1", "Topla", kUnknownProcedure}, {"Yonetici", "yon-1", "Gizli", 0},
      {"Yonetici", "yon-1", "Yok", kUnknownProcedure},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.procedure);
    auto client = Connect(c.user, c.password);
    uint16_t error = 0;
    std::string text;
    try {
      RemoteRunProcedure(*client, c.procedure, Input({1}, "x", "y"));
    } catch (const ETavrixEngineError& e) {
      error = e.ErrorCode();
      text = e.what();
      EXPECT_EQ(e.Context().ErrorProcedureName, c.procedure);
    }
    EXPECT_EQ(error, c.error);
    if (c.error != 0) {
      EXPECT_EQ(text, "Tavrix Engine Error # 11300 The procedure '" + std::string(c.procedure) +
                          "' does not exist on the database server at '127.0.0.1'");
    }
    EXPECT_TRUE(client->Connected());
  }
}

// Parameter blocks whose counts or sizes do not fit are refused before room is made for them,
// and the session goes on.
TEST_F(ProcedureRequestsTest, BadParameterBlocksAreRefused) {
  auto client = Connect("Kasa", "kasa-1");
  auto guard = client->Lock();
  auto send = [&](const std::function<void(TRemoteMessage&)>& block) {
    TRemoteMessage& m = client->BeginRequest();
    m.WriteText("Topla");
    block(m);
    return client->SendAndReceive(1251, TResend::Never);
  };
  const TFieldDefinition blob = TFieldDefinition::Make(1, "Veri", FLD_BLOB, SUB_MEMO);
  const TFieldDefinition number = TFieldDefinition::Make(1, "Sayi", FLD_INTEGER);
  auto blob_entry = [](uint32_t length) {
    std::vector<uint8_t> entry(9, 0);
    entry[0] = 1;
    std::memcpy(entry.data() + 1, &length, 4);
    return entry;
  };
  struct TCase {
    const char* what;
    std::function<void(TRemoteMessage&)> block;
  } cases[] = {
      {"count above 1023", [](TRemoteMessage& m) { m.WriteInt16(1024); }},
      {"negative count", [](TRemoteMessage& m) { m.WriteInt16(-1); }},
      {"count without its definitions", [](TRemoteMessage& m) { m.WriteInt16(3); }},
      {"BLOB longer than what follows",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         m.WriteItem(blob.Bytes.data(), int32_t(blob.Bytes.size()));
         const auto entry = blob_entry(0x7FFFFFF0);
         m.WriteItem(entry.data(), int32_t(entry.size()));
         m.WriteItem("abc", 3);
       }},
      {"BLOB bytes shorter than its length",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         m.WriteItem(blob.Bytes.data(), int32_t(blob.Bytes.size()));
         const auto entry = blob_entry(5);
         m.WriteItem(entry.data(), int32_t(entry.size()));
         m.WriteItem("abc", 3);
       }},
      {"value shorter than its type",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         m.WriteItem(number.Bytes.data(), int32_t(number.Bytes.size()));
         m.WriteItem("\1\1", 2);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t status = send(c.block);
    EXPECT_TRUE(status == TAVRIX_REMOTEINVREQUEST || status == TAVRIX_UNCOMPRESS) << status;
  }
  EXPECT_EQ(progress_.size(), 0u);
  EXPECT_EQ(send([](TRemoteMessage& m) { m.WriteInt16(0); }), 0);
}

// A procedure that reports progress while its connection is being ended is told to stop
// without a question to the client, and the server stops.
TEST_F(ProcedureRequestsTest, AnEndingConnectionStopsTheProcedureWithoutAsking) {
  static int reports;
  static bool stopped;
  reports = 0;
  stopped = false;
  engine_.SetServerProcedureCallback(nullptr, [](void*, TEventHandlerFlag* session, const std::string&,
                                                 const TProcedureParams&, TProcedureParams&) {
    bool abort = false;
    for (int i = 0; i < 1000 && !abort; ++i) {
      ++reports;
      static_cast<TDataSession*>(session)->SendProcedureProgress("Adım", 0, abort);
    }
    stopped = abort;
  });
  auto client = Connect("Kasa", "kasa-1");
  client->SetProcedureProgress([this](const std::string&, uint16_t, bool&) {
    progress_.push_back({});
    // The connection thread waits for this answer meanwhile.
    server_->StopServer();
  });
  uint16_t code = 0;
  try {
    RemoteRunProcedure(*client, "Topla", TParamBlock{});
  } catch (const ETavrixEngineError& e) {
    code = e.ErrorCode();
  }
  EXPECT_EQ(code, TAVRIX_REMOTECOMMLOST);
  EXPECT_EQ(progress_.size(), 1u);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(reports, 2);
}

}  // namespace
}  // namespace tavrix
