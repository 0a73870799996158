// Small questions the engine asks the operating system: folders, the computer's name,
// process and thread ids, the system version, a millisecond tick count, the UTC time and
// new GUIDs. None keeps state; all are safe on any thread. Names come back as engine text
// (Windows-1254), as the file calls take them.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix {

// `count` bytes from the kernel's random source (fit for secrets).
void FillRandom(uint8_t* bytes, size_t count);

// The current working folder (empty when it cannot be read or has no Windows-1254 form).
std::string CurrentDirectory();

// The system's temporary folder with a trailing '/': $TMPDIR when it names a folder
// that has a Windows-1254 form, else /tmp.
std::string TempDirectory();

// The computer's host name without its domain, at most 15 characters.
std::string ComputerNameStr();

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

// Sets the calling thread one priority step below the process's (a nice value one higher,
// at most 19). Without the rights to change it the thread keeps its priority.
void LowerCurrentThreadPriority();

// The kernel's major.minor version as a currency value in ten-thousandths (6.1 -> 61000).
int64_t OsVersionNumber();

// The platform family id; this system always reports 2, the family with full file locking.
int OsPlatformId();

// Milliseconds of a monotonic clock, wrapping at 32 bits.
uint32_t TickCount();

// Milliseconds from `earlier` to `later`, correct across the 32-bit wrap.
constexpr uint32_t TickDifference(uint32_t earlier, uint32_t later) { return later - earlier; }

// The current UTC time as a date-time: days since 30 December 1899, the time of day in the fraction.
double NowUtc();

// A new random GUID as 38 characters: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string NewGuidString();

}  // namespace tavrix
