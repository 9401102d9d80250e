// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_CORE_CUT_SHORT_REWRITE_H_
#define TARVEX_CORE_CUT_SHORT_REWRITE_H_

#include <filesystem>
#include <optional>
#include <vector>

namespace tarvex {

// What a run found of rewrites of a file that were cut short.
struct CutShortRewrite {
  // Where the old text was put back from (a dry run: would be); none where no rewrite of the
  // file was cut short.
  std::optional<std::filesystem::path> put_back;
  // Copies under the file's name and ".tarvex-backup" that prove no cut-short rewrite of this
  // file (stale, another file's, junk, planted, or kept before the file was changed since): never
  // written over the file, and left where they are for the user to look at.
  std::vector<std::filesystem::path> left_alone;
};

}  // namespace tarvex

#endif  // TARVEX_CORE_CUT_SHORT_REWRITE_H_
