// Custom functions of the engine component: declaration records read back by an independent
// python3 reader, the errors of a declaration, the shared declaration of one name, the limits,
// the active engine's refusal, and a filter that calls a declared function through the
// OnCustomFunction event with its arguments as parameters.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/dataset/custom_functions.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/os/win1254.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

const std::string kReader = std::string(TAVRIX_SOURCE_DIR) + "/engine/dataset/tests/function_records.py";

TTavrixFunction& Declare(TTavrixFunctions& functions, const std::string& name, TFieldType result,
                         std::initializer_list<TFieldType> params) {
  TTavrixFunction& function = functions.Add();
  function.SetName(name);
  function.SetResultType(result);
  for (TFieldType type : params) function.Params().Add().SetDataType(type);
  return function;
}

TEST(CustomFunctionsTest, DeclarationRecordsReadBackByAnIndependentReader) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 missing";
  using T = TFieldType;
  TTavrixFunctions functions;
  Declare(functions, Utf8ToWin1254("KDV_ORANI_İŞ"), T::ftCurrency, {T::ftString, T::ftDate, T::ftMemo, T::ftBlob});
  Declare(functions, "BUGUN", T::ftDate, {});
  Declare(functions, "WIDE", T::ftLargeint, {T::ftFixedChar, T::ftGraphic, T::ftAutoInc, T::ftBCD, T::ftTypedBinary});
  // A second function of a name (without case) shares the first one's name and result type
  // (setting its result type sets the first one's) and gives the first one's declaration.
  Declare(functions, "bugun", T::ftInteger, {T::ftInteger});
  std::vector<TFunctionRecord> records;
  ASSERT_EQ(functions.BuildDeclarations(records), 4);
  testing::TempFolder folder;
  const std::string file = folder.Path() + "/functions.bin";
  {
    std::ofstream out(file, std::ios::binary);
    for (const TFunctionRecord& record : records)
      out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
  }
  const auto result = testing::RunProgram({"python3", kReader, file});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // The reader decodes the Windows-1254 name and prints UTF-8.
  EXPECT_EQ(result.output, "KDV_ORANI_İŞ"
                           " result=7/21 params=4 [1/0 2/0 3/22 3/0]\n"
                           "BUGUN result=6/0 params=0 []\n"
                           "WIDE result=18/0 params=5 [1/31 3/26 6/29 8/0 3/0]\n"
                           "BUGUN result=6/0 params=0 []\n");
}

TEST(CustomFunctionsTest, ErrorsLookupsAndLimits) {
  using T = TFieldType;
  TTavrixFunctions functions;
  std::vector<TFunctionRecord> records;
  TTavrixFunction& missing_result = Declare(functions, "NORESULT", T::ftUnknown, {T::ftInteger});
  EXPECT_EQ(MessageOf([&] { functions.BuildDeclarations(records); }),
            "No function result type for function 'NORESULT'");
  missing_result.SetResultType(T::ftInteger);
  missing_result.Params().Add();
  EXPECT_EQ(MessageOf([&] { functions.BuildDeclarations(records); }),
            "Function parameter data type missing for function 'NORESULT'");
  functions.Delete(0);
  EXPECT_EQ(functions.BuildDeclarations(records), 0);

  TTavrixFunction& many = Declare(functions, "Many", T::ftInteger, {});
  for (int i = 0; i < kMaxFunctionParams; ++i) many.Params().Add().SetDataType(T::ftSmallint);
  EXPECT_EQ(MessageOf([&] { many.Params().Add(); }), "Too many parameters for function 'Many' (at most 64)");
  ASSERT_EQ(functions.BuildDeclarations(records), 1);
  EXPECT_EQ(records[0][131], 64);
  EXPECT_EQ(records[0][132 + 2 * 63], 5);

  EXPECT_EQ(&functions.FunctionByName("mANY"), &many);
  EXPECT_EQ(functions.FindFunction("none"), nullptr);
  EXPECT_EQ(MessageOf([&] { functions.FunctionByName("none"); }), "Function 'none' not found");
  EXPECT_EQ(many.DisplayName(), "Many");
  EXPECT_EQ(functions.Add().DisplayName(), "TTavrixFunction");

  // A copied function and list carry name, result and parameters.
  TTavrixFunctions copy;
  copy.Assign(functions);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[0].Name(), "Many");
  EXPECT_EQ(copy[0].Params().Count(), 64);
  copy[1].Assign(copy[0]);
  EXPECT_EQ(copy[1].ResultType(), T::ftInteger);
}

struct EngineFunctionsTest : CursorDataSetFixture {};

TEST_F(EngineFunctionsTest, TheActiveEngineRefusesChangesAndAFilterCallsTheFunction) {
  ASSERT_TRUE(Engine().Active());
  TTavrixFunctions& functions = Engine().Functions();
  const std::string refused = "Cannot perform this operation when the engine is active";
  EXPECT_EQ(MessageOf([&] { functions.Add(); }), refused);
  TTavrixFunctions other;
  Declare(other, "TWICE", TFieldType::ftInteger, {TFieldType::ftInteger});
  EXPECT_EQ(MessageOf([&] { Engine().SetFunctions(other); }), refused);
  EXPECT_EQ(functions.Count(), 0);

  database.Close();
  Engine().SetActive(false);
  Engine().SetFunctions(other);
  TTavrixFunction& twice = functions[0];
  // A declaration without result type stops the engine from starting.
  twice.SetResultType(TFieldType::ftUnknown);
  EXPECT_EQ(MessageOf([&] { Engine().SetActive(true); }), "No function result type for function 'TWICE'");
  EXPECT_FALSE(Engine().Active());
  twice.SetResultType(TFieldType::ftInteger);
  Engine().SetActive(true);
  // Setting a value equal to the current one is no change.
  twice.SetName("TWICE");
  twice.SetResultType(TFieldType::ftInteger);
  EXPECT_EQ(MessageOf([&] { twice.SetName("THRICE"); }), refused);
  EXPECT_EQ(MessageOf([&] { twice.Params()[0].SetDataType(TFieldType::ftFloat); }), refused);
  EXPECT_EQ(twice.Name(), "TWICE");

  std::vector<std::string> arguments;
  Engine().SetOnCustomFunction([&](TTavrixEngine&, const std::string& name, TTavrixParams& params,
                                   TVariant& result) {
    EXPECT_EQ(name, "TWICE");
    ASSERT_EQ(params.Count(), 1);
    arguments.push_back(params[0].AsString());
    result = TVariant(int32_t(params[0].AsLargeInt() * 2));
  });
  database.Open();
  CreateItemsTable(Directory(), "Items", 5);
  TTavrixTable table;
  table.SetDatabaseName("Work");
  table.SetTableName("Items");
  table.SetFilter("TWICE(CODE) = 8");
  table.SetFiltered(true);
  table.Open();
  ASSERT_FALSE(table.Eof());
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 4);
  table.Next();
  EXPECT_TRUE(table.Eof());
  EXPECT_FALSE(arguments.empty());
  table.Close();
  Engine().SetOnCustomFunction({});
}

}  // namespace
}  // namespace tavrix
