// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_UTF16_TO_UTF8_H_
#define TARVEX_CORE_UTF16_TO_UTF8_H_

#include <string>
#include <string_view>

namespace tarvex {

// UTF-16 units as UTF-8, for messages that quote a UTF-16 file's text. Half of a surrogate pair
// that stands alone becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

}  // namespace tarvex

#endif  // TARVEX_CORE_UTF16_TO_UTF8_H_
