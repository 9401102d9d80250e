/*
 * Sends the new contents to the temporary file, or gathers them in in_place_contents_ for a
 * rewrite in place.
 */
#include "core/file_access.h"

#include <new>

#include "core/errors.h"

namespace tarvex::internal {

void FileReplacement::Write(std::string_view bytes) {
  if (!in_place_) {
    if (!WriteToTemp(bytes)) throw StreamWriteError();
    return;
  }
  try {
    in_place_contents_.append(bytes);
  } catch (const std::bad_alloc&) {
    throw MemoCapacityError();
  }
}

}  // namespace tarvex::internal
