// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_TESTING_TEMP_FOLDER_H_
#define TARVEX_TESTING_TEMP_FOLDER_H_

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <stdlib.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "testing/cues.h"

namespace tarvex::testing_support {

// A fresh folder for one test, removed with everything in it afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("tarvex-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder_);
#if !defined(_WIN32)
    // The program's state folder of the test's own, beside its folder: a copy kept there while a
    // file is rewritten in place goes there, not into the home of whoever runs the tests.
    state_folder_ = folder_;
    state_folder_ += "-state";
    std::filesystem::create_directories(state_folder_);
    ::setenv("XDG_STATE_HOME", state_folder_.c_str(), 1);
#endif
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
    if (!state_folder_.empty()) std::filesystem::remove_all(state_folder_, ignored);
  }

  // Binary mode keeps line breaks byte for byte. A failed assertion returns from this helper
  // alone, so the calling test goes on.
  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }

  // A file that cannot be opened reads as an empty string, just as an empty file does.
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The names in `folder`, to see that nothing was left behind.
  static std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // UTF-8 on every platform, copied unit by unit because char8_t text does not convert to
      // std::string.
      const std::u8string name = entry.path().filename().u8string();
      names.insert(std::string(name.begin(), name.end()));
    }
    return names;
  }

  std::filesystem::path folder_;
  std::filesystem::path state_folder_;  // where XDG_STATE_HOME points during the test
};

}  // namespace tarvex::testing_support

#endif  // TARVEX_TESTING_TEMP_FOLDER_H_
