// TEngineFile raising what the shared file reports: a flush that the system refuses is an
// engine error, not a quiet success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_file.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

TEST(EngineFileTest, AFlushTheSystemRefusesIsAWriteErrorWithTheSystemsReason) {
  testing::TempFolder folder;
  TDataEngine engine;
  engine.Activate(TEngineActivation{});

  TEngineFile plain(engine);
  plain.FileName = folder.File("t.dat");
  plain.CreateNew();
  plain.Write("abc", 3);
  plain.Flush();
  plain.Close();

  // A named pipe opens and writes like a file, but the system cannot sync it (EINVAL): the
  // failure a full or failing disk gives at fsync, without one.
  const std::string pipe = folder.File("kuyruk.dat");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  TEngineFile file(engine);
  file.FileName = pipe;
  file.Open();
  ASSERT_TRUE(file.IsOpen());
  try {
    file.Flush();
    ADD_FAILURE() << "a refused flush passed as done";
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_WRITEERR);
    EXPECT_EQ(error.Context().ErrorTableName, pipe);
    EXPECT_EQ(error.Context().ErrorOsCode, TAVRIX_OSUNKNOWN);
  }
  file.Close();

  // A file that is not open has nothing to flush.
  file.Flush();
}

}  // namespace
}  // namespace tavrix
