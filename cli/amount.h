// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CLI_AMOUNT_H_
#define TARVEX_CLI_AMOUNT_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvex::cli {

// An amount as people write one, [[H:]M:]S[.fff], in milliseconds, below 100 hours: "2.5",
// "2,5", "1:30", "0:01:30.250", "1:00:00". The fraction is a decimal fraction of a second, up to
// three digits ("2.5" is 2 s 500 ms), unlike the whole milliseconds of a stamp's own fraction.
// Minutes and seconds run 0-59 once a larger unit is given, and the largest unit given may be as
// large as the whole stays below 100 hours: "90" is 1 min 30 s. A time as a stamp shows it,
// HH:MM:SS,mmm, reads as the same time: its three digits after the comma are its milliseconds
// either way. None when the text is not such an amount.
std::optional<int64_t> MillisOfAmount(std::string_view amount);

}  // namespace tarvex::cli

#endif  // TARVEX_CLI_AMOUNT_H_
