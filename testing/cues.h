// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_CUES_H_
#define TARVEX_TESTING_CUES_H_

namespace tarvex::testing_support {

// One cue, and the same cue shifted forward by kOneSecond.
inline constexpr char kOneSecond[] = "00:00:01,0";
inline constexpr char kCue[] = "1\r\n00:00:01,000 --> 00:00:04,000\r\nHello\r\n";
inline constexpr char kCueOneSecondLater[] = "1\r\n00:00:02,000 --> 00:00:05,000\r\nHello\r\n";

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_CUES_H_
