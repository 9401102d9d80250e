// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_INTEGER_CONVERSION_H_
#define TARVEX_CORE_INTEGER_CONVERSION_H_

#include <cstdint>
#include <string_view>

namespace tarvex {

// "0" to "9", in a text of any width.
template <typename CodeUnit>
constexpr bool IsDecimalDigit(CodeUnit unit) {
  return unit >= CodeUnit{'0'} && unit <= CodeUnit{'9'};
}

// Reads `text` as a signed 32-bit integer, by the rules that time stamp fields and the number
// boxes share:
//  - reading stops at the end or at the first NUL byte;
//  - leading blanks (spaces only) are skipped, and nothing may follow the number;
//  - "+" or "-" must be followed by decimal digits only, within the 32-bit range;
//  - "$", "x", "X", "0x" or "0X" start a hexadecimal number of at most eight significant digits,
//    whose 32 bits are taken as a signed value; no sign may stand before it;
//  - otherwise one or more decimal digits (leading zeros allowed) up to 2147483647.
// Anything else, the empty text included, throws ConversionError naming the whole `text`.
int32_t ParseInteger(std::string_view text);

// The same rules, reporting failure as false instead of throwing.
bool TryParseInteger(std::string_view text, int32_t& value);

}  // namespace tarvex

#endif  // TARVEX_CORE_INTEGER_CONVERSION_H_
