// SPDX-License-Identifier: GPL-3.0-or-later
// Differential fuzzing of the integer rules against a plain reading of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/integer_conversion.h"
#include "testing/plain_integer.h"

// Gives each input to both TryParseInteger and the throwing ParseInteger, and aborts when either
// departs from the plain reference in acceptance, value or error message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = tarvex::plain::ParseInteger(text);
  int32_t value = 0;
  const bool read = tarvex::TryParseInteger(text, value);
  // The values are compared only once both sides accept, so an empty expected is never
  // dereferenced.
  if (read != expected.has_value() || (read && value != *expected)) {
    std::fprintf(stderr, "TryParseInteger disagrees with the reference\n");
    std::abort();
  }
  try {
    const int32_t parsed = tarvex::ParseInteger(text);
    if (!expected || parsed != *expected) std::abort();
  } catch (const tarvex::ConversionError& error) {
    if (expected) std::abort();
    // what() ends at the first NUL, so the quoted text is cut there too: a rejected "x\0y" is
    // quoted as 'x'. Without a NUL, find gives npos and substr keeps everything.
    const std::string message =
        "'" + text.substr(0, text.find('\0')) + "' is not a valid integer value";
    if (message != error.what()) std::abort();
  }
  return 0;
}
