// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTERNAL_IN_LINE_H_
#define TARVEX_CORE_INTERNAL_IN_LINE_H_

// What the passes run for every line or stamp is kept in line where the compiler, weighing the
// whole of a pass, would make it a call: each such call measured several per cent of the pass.
// What runs only on request is kept out of the way of the rest.
#if defined(__GNUC__)
#define TARVEX_IN_LINE [[gnu::always_inline]] inline
#define TARVEX_OUT_OF_LINE [[gnu::noinline]]
#elif defined(_MSC_VER)
#define TARVEX_IN_LINE __forceinline
#define TARVEX_OUT_OF_LINE __declspec(noinline)
#else
#define TARVEX_IN_LINE inline
#define TARVEX_OUT_OF_LINE
#endif

#endif  // TARVEX_CORE_INTERNAL_IN_LINE_H_
