/*
 * Checks how system error numbers become engine codes, how the last one is remembered, and how a
 * conversion error carries its formatted message.
 */
#include "engine/lib/os_error_codes.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/lib/convert_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/os_errors.h"

namespace tavrix {
namespace {

TEST(OsErrorsTest, SystemErrorsMapToEngineCodes) {
  struct Case {
    int error;
    uint16_t code;
  };
  // Several system errors share one engine code, so the mapping cannot be reversed. Numbers
  // without a code of their own, 0 included, give TAVRIX_OSUNKNOWN.
  const Case cases[] = {
      {ENOENT, TAVRIX_OSENOENT}, {ENOTDIR, TAVRIX_OSENOENT}, {EMFILE, TAVRIX_OSEMFILE},
      {ENFILE, TAVRIX_OSEMFILE}, {EACCES, TAVRIX_OSEACCES},  {EPERM, TAVRIX_OSEACCES},
      {EBUSY, TAVRIX_OSEACCES},  {EEXIST, TAVRIX_OSEACCES},  {EROFS, TAVRIX_OSEACCES},
      {EBADF, TAVRIX_OSEBADF},   {ENOMEM, TAVRIX_OSENOMEM},  {ENODEV, TAVRIX_OSENODEV},
      {EXDEV, TAVRIX_OSENOTSAM}, {ENOSPC, TAVRIX_OSUNKNOWN}, {EIO, TAVRIX_OSUNKNOWN},
      {EAGAIN, TAVRIX_OSUNKNOWN}, {0, TAVRIX_OSUNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(OsErrorToEngineError(c.error), c.code) << "errno " << c.error;
}

TEST(OsErrorsTest, LastErrorIsKeptPerThreadAcrossLibraryCalls) {
  SetOsLastError(EXDEV);
  errno = 0;  // some other call clobbers errno
  EXPECT_EQ(OsLastError(), EXDEV);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSENOTSAM);
  // Changing errno alone does not alter the saved error; CaptureOsLastError copies it, and has to
  // run before another library call overwrites errno.
  errno = EMFILE;
  EXPECT_EQ(CaptureOsLastError(), EMFILE);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEMFILE);
}

TEST(ConvertErrorTest, RaisesTheFormattedMessage) {
  try {
    RaiseConvertError("'%s' is not a valid date (%d)", "31.02.2024", 7);
    // Reached only if the call returns, which would otherwise let the test pass without checking
    // anything.
    FAIL() << "RaiseConvertError returned";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31.02.2024' is not a valid date (7)");
  }
}

}  // namespace
}  // namespace tavrix
