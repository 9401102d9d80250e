// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_ERROR_MESSAGE_H_
#define TARVEX_TESTING_ERROR_MESSAGE_H_

#include <optional>
#include <string>

#include "core/errors.h"

namespace tarvex::testing_support {

// The message of the `Error` that `action` raises, or none when it raises nothing, so that a
// test says in one line which error it expects and with which words. An error of another kind
// leaves the test through its own failure.
template <typename Error = ShiftError, typename Action>
std::optional<std::string> ErrorMessage(Action&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return std::nullopt;
}

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_ERROR_MESSAGE_H_
