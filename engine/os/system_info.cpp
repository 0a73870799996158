/*
 * Answers questions about the system by calling Linux and C library functions afresh each time,
 * and turns the results into the engine's own forms. Folder and host names are converted from
 * UTF-8 to Windows-1254, times become day counts or 32-bit ticks, and GUIDs are built from the
 * same random bytes that callers can ask for directly.
 */
#include "engine/os/system_info.h"

#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/os/win1254.h"

namespace tavrix {

namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMsPerDay = 86400000.0;

bool IsFolder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void FillRandom(uint8_t* bytes, size_t count) {
  size_t done = 0;
  // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
  // filled.
  while (done < count) {
    const ssize_t got = getrandom(bytes + done, count - done, 0);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  if (done < count) {  // no kernel entropy source: fall back to the library's generator
    std::random_device device;
    for (; done < count; ++done) bytes[done] = static_cast<uint8_t>(device());
  }
}

std::string CurrentDirectory() {
  std::string path(4096, '\0');
  if (!getcwd(path.data(), path.size())) return {};
  // Cuts the 4096-byte buffer back to the text before the terminator that getcwd wrote.
  path.resize(std::char_traits<char>::length(path.c_str()));
  std::string name;
  return TryUtf8ToWin1254(path, name) ? name : std::string();
}

std::string TempDirectory() {
  std::string folder = "/tmp";
  std::string name;
  if (const char* env = std::getenv("TMPDIR"); env && *env && IsFolder(env) && TryUtf8ToWin1254(env, name)) {
    folder = name;
  }
  // Callers can append a file name directly: "/tmp" becomes "/tmp/", and a folder already ending
  // in '/' stays as it is.
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string ComputerNameStr() {
  // The array starts zeroed and its last byte is withheld from the call, so even a truncated name
  // stays terminated.
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  std::string text = Utf8ToWin1254(name.data());
  if (const size_t dot = text.find('.'); dot != std::string::npos) text.resize(dot);
  if (text.size() > 15) text.resize(15);
  return text;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

void LowerCurrentThreadPriority() {
  // On Linux a nice value set for a thread id holds for that thread only.
  errno = 0;
  const int process = ::getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  // -1 is also a legal nice value; only errno, cleared before the call, tells it from a failure.
  if (process == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(process + 1, 19));
}

int64_t OsVersionNumber() {
  struct utsname names;
  if (uname(&names) != 0) return 0;
  unsigned major = 0;
  unsigned minor = 0;
  // One number is enough: a release without a readable minor counts as minor 0.
  if (std::sscanf(names.release, "%u.%u", &major, &minor) < 1) return 0;
  // "major.minor" read back as a decimal: minor 1 is .1, minor 15 is .15.
  int64_t fraction = minor;
  // The scale grows to the first power of ten above the minor. For 5.15 it reaches 100, giving
  // 50000 + 15 * 100 = 51500.
  int64_t scale = 10;
  while (scale <= fraction) scale *= 10;
  // A minor of five or more digits does not fit in ten-thousandths and is dropped.
  if (scale > 10000) return static_cast<int64_t>(major) * 10000;
  return static_cast<int64_t>(major) * 10000 + fraction * (10000 / scale);
}

int OsPlatformId() { return 2; }

uint32_t TickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Keeps the low 32 bits, which wrap about every 49.7 days; compare two ticks with
  // TickDifference, not with '<'.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

double NowUtc() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // Noon on 1 January 1970 is 43200000 ms, half a day, and gives 25569.5.
  return kUnixEpochDays + static_cast<double>(ms) / kMsPerDay;
}

std::string NewGuidString() {
  std::array<uint8_t, 16> bytes;
  FillRandom(bytes.data(), bytes.size());
  // The masks keep the remaining bits random: 0xFF becomes 0x4F here and 0xBF in byte 8.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 32 digits into groups of 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

}  // namespace tavrix
