// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/internal/kept_copy.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace tarvex::internal {
namespace {

constexpr std::string_view kRecordStart = "\n#tarvex kept copy 1\n";
// The last line: the record's offset (the old text's length) and the record's digest.
constexpr std::string_view kLastLineStart = "\n#tarvex kept copy ends ";
constexpr size_t kLastLineSize = kLastLineStart.size() + 16 + 1 + 64 + 1;
static_assert(kLastLineSize == kKeptCopySealSize);

// The parts end to end. (Built by appending: GCC 12 at -O3 takes a chain of `+` on strings for an
// overlapping copy, falsely.)
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined.append(part);
  return joined;
}

std::string Hex64(uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

// Exactly 16 lower-case hexadecimal digits; none for anything else.
std::optional<uint64_t> ReadHex64(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

// One step of a block's digest: a multiply and a fold, which spreads every bit of a word over
// the whole.
uint64_t Mixed(uint64_t value) {
  value *= 0xbf58476d1ce4e5b9u;
  return value ^ (value >> 31);
}

// A block's digest: its bytes eight at a time through Mixed, which tells a block of the new text
// from any other but for a chance of one in 2^64, at the speed of memory. A digest that an
// adversary could match would prove nothing, but none is read from a copy that someone other
// than the user or the file's owner made, and the old text it gives back is proven by SHA-256.
uint64_t BlockDigest(std::string_view block) {
  uint64_t digest = 0x9e3779b97f4a7c15u ^ block.size();
  size_t at = 0;
  for (; at + 8 <= block.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, block.data() + at, 8);
    digest = Mixed(digest ^ word);
  }
  uint64_t rest = 0;
  std::memcpy(&rest, block.data() + at, block.size() - at);
  return Mixed(Mixed(digest ^ rest));
}

// Takes `field` from the front of `text`, or says it was not there.
bool Take(std::string_view& text, std::string_view field) {
  if (!text.starts_with(field)) return false;
  text.remove_prefix(field.size());
  return true;
}

std::optional<uint64_t> TakeHex64(std::string_view& text) {
  const std::optional<uint64_t> value = ReadHex64(text.substr(0, 16));
  if (value) text.remove_prefix(16);
  return value;
}

bool AllZeros(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

}  // namespace

std::string FileIdentity::Text() const { return Joined({Hex64(volume), "-", Hex64(index)}); }

std::string MakeKeptCopy(const FileIdentity& file, std::string_view old_text,
                         std::string_view new_text) {
  std::string record(kRecordStart);
  record += Joined({"file ", file.Text(), "\nold ", Hex64(old_text.size()), " ",
                    Hex(Sha256Of(old_text)), "\nnew ", Hex64(new_text.size()), "\n"});
  for (size_t at = 0; at < new_text.size(); at += kKeptCopyBlock) {
    record += Hex64(BlockDigest(new_text.substr(at, kKeptCopyBlock)));
  }
  std::string copy;
  copy.reserve(old_text.size() + record.size() + kLastLineSize);
  copy.append(old_text);
  copy.append(record);
  copy.append(kLastLineStart);
  copy.append(Joined({Hex64(old_text.size()), " ", Hex(Sha256Of(record)), "\n"}));
  return copy;
}

std::string_view SealOf(std::string_view copy_bytes) {
  return copy_bytes.size() < kLastLineSize ? std::string_view()
                                           : copy_bytes.substr(copy_bytes.size() - kLastLineSize);
}

bool LooksLikeSeal(std::string_view seal) {
  return seal.size() == kLastLineSize && seal.starts_with(kLastLineStart) && seal.back() == '\n';
}

std::optional<KeptCopy> ReadKeptCopy(std::string_view bytes) {
  if (bytes.size() < kLastLineSize) return std::nullopt;
  std::string_view last = bytes.substr(bytes.size() - kLastLineSize);
  if (!Take(last, kLastLineStart)) return std::nullopt;
  const std::optional<uint64_t> old_length = TakeHex64(last);
  if (!old_length || *old_length > bytes.size() - kLastLineSize) return std::nullopt;
  const std::string_view old_text = bytes.substr(0, *old_length);
  std::string_view record = bytes.substr(*old_length, bytes.size() - kLastLineSize - *old_length);
  if (last != Joined({" ", Hex(Sha256Of(record)), "\n"})) return std::nullopt;

  KeptCopy copy;
  copy.old_text = old_text;
  std::optional<uint64_t> volume, index, recorded_length, new_length;
  if (!Take(record, kRecordStart) || !Take(record, "file ") || !(volume = TakeHex64(record)) ||
      !Take(record, "-") || !(index = TakeHex64(record)) || !Take(record, "\nold ") ||
      !(recorded_length = TakeHex64(record)) || *recorded_length != old_text.size() ||
      !Take(record, Joined({" ", Hex(Sha256Of(old_text)), "\nnew "})) ||
      !(new_length = TakeHex64(record)) || !Take(record, "\n")) {
    return std::nullopt;
  }
  copy.file = {*volume, *index};
  copy.new_length = *new_length;
  const uint64_t blocks = (*new_length + kKeptCopyBlock - 1) / kKeptCopyBlock;
  if (record.size() != blocks * 16) return std::nullopt;
  copy.new_blocks.reserve(blocks);
  while (!record.empty()) {
    const std::optional<uint64_t> digest = TakeHex64(record);
    if (!digest) return std::nullopt;
    copy.new_blocks.push_back(*digest);
  }
  return copy;
}

RewriteState StateOfFile(const KeptCopy& copy, std::string_view now) {
  if (now == copy.old_text) return RewriteState::kOldText;
  if (now.size() > std::max<uint64_t>(copy.new_length, copy.old_text.size())) {
    return RewriteState::kChangedSince;
  }
  // Block by block: each must be the new text's (whole, as its digest tells), the old text's (as
  // a failed rewrite's putting back leaves it, told byte for byte), or zeros (a power cut's).
  bool whole_new_text = now.size() == copy.new_length;
  for (size_t at = 0; at < now.size(); at += kKeptCopyBlock) {
    const std::string_view chunk = now.substr(at, kKeptCopyBlock);
    const size_t block = at / kKeptCopyBlock;
    const bool new_block =
        block < copy.new_blocks.size() &&
        chunk.size() == std::min<uint64_t>(kKeptCopyBlock, copy.new_length - at) &&
        BlockDigest(chunk) == copy.new_blocks[block];
    if (new_block) continue;
    whole_new_text = false;
    if (at < copy.old_text.size() && copy.old_text.substr(at, chunk.size()) == chunk) continue;
    if (!AllZeros(chunk)) return RewriteState::kChangedSince;
  }
  return whole_new_text ? RewriteState::kNewText : RewriteState::kCutShort;
}

}  // namespace tarvex::internal
