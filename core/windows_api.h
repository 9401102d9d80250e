// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_WINDOWS_API_H_
#define TARVEX_CORE_WINDOWS_API_H_

// windows.h as every Windows source of the program includes it: without the min and max macros,
// which break std::min and std::max, and without the parts none of them uses.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#endif  // TARVEX_CORE_WINDOWS_API_H_
