// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_OUTCOME_H_
#define TARVEX_TESTING_OUTCOME_H_

#include <cstdio>
#include <ostream>
#include <string>

#include "core/errors.h"

namespace tarvex::testing_support {

// What a shift gives: the shifted text, or the message it failed with. Comparing outcomes
// compares two ways of shifting on the same text, failures included.
struct Outcome {
  bool failed = false;
  std::string text;
  bool operator==(const Outcome&) const = default;
};

// The outcome of `shift`, a call that gives the shifted text or throws a ShiftError.
template <typename Shift>
Outcome OutcomeOf(Shift&& shift) {
  try {
    return {false, shift()};
  } catch (const ShiftError& error) {
    return {true, error.what()};
  }
}

// `text` with every byte outside printable ASCII written as \xNN.
inline std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    shown += escaped;
  }
  return shown;
}

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << (outcome.failed ? "error " : "text ") << Printable(outcome.text);
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_OUTCOME_H_
