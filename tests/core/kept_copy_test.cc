// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of a file's old text kept while it is rewritten in place proves itself: only a copy
// whole and unchanged is read back, and what the file holds is told apart as its old text, the
// whole new text, a rewrite cut short, or a text changed since, which nothing is put back over.
#include "core/internal/kept_copy.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/internal/sha256.h"

namespace tarvex::internal {
namespace {

// The digests the standard gives, by the processor's SHA extensions where it has them and by the
// plain rounds, fed whole or in chunks of every size across the 64-byte block and the padding's
// edge.
TEST(Sha256, GivesTheStandardsDigestsEitherWay) {
  std::string text;
  for (int i = 0; i < 1'000; ++i) text.push_back(static_cast<char>(i * 37 % 251));
  for (const bool extensions : {true, false}) {
    SCOPED_TRACE(extensions ? "the extensions, where the processor has them" : "plain rounds");
    sha256_extensions_allowed = extensions;
    EXPECT_EQ(Hex(Sha256Of("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex(Sha256Of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Hex(Sha256Of(std::string(1'000'000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(Hex(Sha256Of(text)),
              "5c26248f558c6207fd028c12e058d97acb8789e68f2e8d4570f973059f437ca9");
    for (size_t length : {0, 55, 56, 63, 64, 65, 119, 120, 128, 1'000}) {
      sha256_extensions_allowed = false;
      const std::string whole = Hex(Sha256Of(std::string_view(text).substr(0, length)));
      sha256_extensions_allowed = extensions;
      for (size_t chunk = 1; chunk <= 130; ++chunk) {
        Sha256 hash;
        for (size_t at = 0; at < length; at += chunk) {
          hash.Add(std::string_view(text).substr(at, std::min(chunk, length - at)));
        }
        ASSERT_EQ(Hex(hash.Finish()), whole) << length << " bytes in chunks of " << chunk;
      }
    }
  }
  sha256_extensions_allowed = true;
}

class KeptCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(43);
    // Not multiples of a block, so that both texts end in a block cut short.
    for (int i = 0; i < 10'000; ++i) old_text_.push_back(static_cast<char>('a' + random() % 26));
    for (int i = 0; i < 13'003; ++i) new_text_.push_back(static_cast<char>('a' + random() % 26));
    copy_ = MakeKeptCopy(kFile, old_text_, new_text_);
  }

  static constexpr FileIdentity kFile{0x801, 0x123456789};
  std::string old_text_;
  std::string new_text_;
  std::string copy_;
};

TEST_F(KeptCopyTest, ReadsBackWhatItRecords) {
  const std::optional<KeptCopy> read = ReadKeptCopy(copy_);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->file, kFile);
  EXPECT_EQ(read->old_text, old_text_);
  EXPECT_EQ(read->new_length, new_text_.size());
  EXPECT_EQ(read->new_blocks.size(), 4u);
  // The old text comes first and whole, where a user who opens the copy sees it.
  EXPECT_EQ(copy_.substr(0, old_text_.size()), old_text_);
}

// Anything but the copy whole, as it was made, is no copy: no byte of it may be taken on trust.
TEST_F(KeptCopyTest, IsNotReadBackWhenAnyOfItDiffers) {
  const auto changed = [this](size_t at) {
    std::string bytes = copy_;
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"the old text alone", old_text_},
      {"cut short by a byte", copy_.substr(0, copy_.size() - 1)},
      {"cut short at its record", copy_.substr(0, old_text_.size() + 10)},
      {"a byte longer", copy_ + "\n"},
      {"a byte before it", "x" + copy_},
      {"a byte of the old text changed", changed(5'000)},
      {"the record's identity changed", changed(old_text_.size() + 30)},
      {"a block digest changed", changed(copy_.size() - 120)},
      {"the last line changed", changed(copy_.size() - 2)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadKeptCopy(c.bytes)) << c.what;
  }
}

// What the file holds now, told against the copy's record.
TEST_F(KeptCopyTest, TellsWhatTheFileHolds) {
  const std::optional<KeptCopy> copy = ReadKeptCopy(copy_);
  ASSERT_TRUE(copy);
  const std::string zeros(kKeptCopyBlock, '\0');
  const auto new_with_block_zeroed = [this, &zeros](size_t block) {
    std::string text = new_text_;
    text.replace(block * kKeptCopyBlock, kKeptCopyBlock, zeros);
    return text;
  };
  std::string new_changed = new_text_;
  new_changed[9'000] = '#';
  std::string new_last_changed = new_text_;
  new_last_changed.back() = '#';
  std::string old_changed = old_text_;
  old_changed[10] = '#';
  const struct {
    const char* what;
    std::string now;
    RewriteState state;
  } cases[] = {
      {"the old text", old_text_, RewriteState::kOldText},
      {"the whole new text", new_text_, RewriteState::kNewText},
      {"emptied", "", RewriteState::kCutShort},
      {"its first block written", new_text_.substr(0, kKeptCopyBlock), RewriteState::kCutShort},
      {"its first two blocks", new_text_.substr(0, 2 * kKeptCopyBlock), RewriteState::kCutShort},
      {"all but its last chunk", new_text_.substr(0, 3 * kKeptCopyBlock), RewriteState::kCutShort},
      {"a block of zeros in it (a power cut)", new_with_block_zeroed(1), RewriteState::kCutShort},
      {"its last block of zeros", new_with_block_zeroed(3).substr(0, new_text_.size()),
       RewriteState::kCutShort},
      {"zeros after its first block", new_text_.substr(0, kKeptCopyBlock) + zeros,
       RewriteState::kCutShort},
      {"all zeros", std::string(new_text_.size(), '\0'), RewriteState::kCutShort},
      {"the old text half put back", old_text_.substr(0, 5'000), RewriteState::kCutShort},
      {"a block of the new text cut short within it", new_text_.substr(0, kKeptCopyBlock - 1),
       RewriteState::kChangedSince},
      {"the new text with a byte changed", new_changed, RewriteState::kChangedSince},
      {"the new text with its last byte changed", new_last_changed, RewriteState::kChangedSince},
      {"the new text and more", new_text_ + "x", RewriteState::kChangedSince},
      {"the old text with a byte changed", old_changed, RewriteState::kChangedSince},
      {"the old text and a line more", old_text_ + "\r\n", RewriteState::kChangedSince},
      {"another text", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n", RewriteState::kChangedSince},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StateOfFile(*copy, c.now), c.state) << c.what;
  }
}

}  // namespace
}  // namespace tarvex::internal
