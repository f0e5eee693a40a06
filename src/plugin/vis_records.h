/*
 * Fixes the binary contract between host and plug-in. The host starts at the exported header
 * function, calls getModule with an index to obtain a module record, and drives it through the
 * four function pointers, handing the same record back each time. That record carries data both
 * ways, so field order, types and sizes may not change.
 */
#pragma once
// The records the media player exchanges with a visualisation plug-in, laid out as the host
// expects them (cdecl functions taking the module record).
#include <windows.h>

#include <cstddef>

namespace tarvelo {

struct VisModule;

struct VisHeader {
  int version;
  const char* description;
  VisModule* (*getModule)(int index);
};

struct VisModule {
  const char* description;
  HWND hwndParent;
  HINSTANCE hDllInstance;
  int sRate;
  int nCh;
  int latencyMs;
  int delayMs;
  int spectrumNch;
  int waveformNch;
  unsigned char spectrumData[2][576];
  // The element type is unsigned, so a reader must cast each byte to signed char: 0xFF means -1,
  // not 255.
  unsigned char waveformData[2][576];  // signed samples
  void (*Config)(VisModule* module);
  int (*Init)(VisModule* module);
  int (*Render)(VisModule* module);
  void (*Quit)(VisModule* module);
  void* userData;
};

inline constexpr int kVisHeaderVersion = 0x101;

#if defined(_WIN32) && !defined(_WIN64)
// The host reads these at fixed places.
static_assert(offsetof(VisHeader, version) == 0);
// These numbers hold only with four-byte pointers and handles, hence the 32-bit condition around
// the checks.
static_assert(offsetof(VisHeader, description) == 4);
static_assert(offsetof(VisHeader, getModule) == 8);
static_assert(offsetof(VisModule, description) == 0);
static_assert(offsetof(VisModule, hwndParent) == 4);
static_assert(offsetof(VisModule, hDllInstance) == 8);
static_assert(offsetof(VisModule, sRate) == 12);
static_assert(offsetof(VisModule, nCh) == 16);
static_assert(offsetof(VisModule, latencyMs) == 20);
static_assert(offsetof(VisModule, delayMs) == 24);
static_assert(offsetof(VisModule, spectrumNch) == 28);
static_assert(offsetof(VisModule, waveformNch) == 32);
static_assert(offsetof(VisModule, spectrumData) == 36);
// Two channels of 576 bytes follow offset 36: 36 + 1152 = 1188.
static_assert(offsetof(VisModule, waveformData) == 1188);
static_assert(offsetof(VisModule, Config) == 2340);
static_assert(offsetof(VisModule, Init) == 2344);
static_assert(offsetof(VisModule, Render) == 2348);
static_assert(offsetof(VisModule, Quit) == 2352);
static_assert(offsetof(VisModule, userData) == 2356);
static_assert(sizeof(VisModule) == 2360);
#endif

}  // namespace tarvelo

// C linkage keeps the exported name free of C++ mangling, so it can be found by name.
extern "C" tarvelo::VisHeader* __cdecl winampVisGetHeader(HWND hostWindow);
