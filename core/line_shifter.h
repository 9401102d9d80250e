#ifndef TARVEX_CORE_LINE_SHIFTER_H_
#define TARVEX_CORE_LINE_SHIFTER_H_

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/errors.h"
#include "core/integer_conversion.h"
#include "core/time_stamp.h"

// Writing a run of unchanged units happens for nearly every line: keep it inside the loops that
// call it, where the compiler would otherwise leave a call.
#if defined(__GNUC__)
#define TARVEX_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define TARVEX_ALWAYS_INLINE
#endif

namespace tarvex::internal {

// Where shifted text goes. Most of a subtitle file passes unchanged, so units that stand in the
// current input piece are not copied one run at a time: consecutive runs of the input are joined
// and copied in one go when something new has to be written, or at Flush().
template <typename Unit>
class Output {
 public:
  using String = std::basic_string<Unit>;
  using View = std::basic_string_view<Unit>;

  explicit Output(String& out) : out_(out) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Sets the piece of input being read; runs of it are written when the next piece comes.
  void StartPiece(View input) {
    Flush();
    input_ = input;
  }

  // Units written unchanged. Those that lie in the input piece extend the current run.
  TARVEX_ALWAYS_INLINE void Pass(View units) {
    if (units.data() == run_end_ && run_end_ != nullptr) {
      run_end_ += units.size();
      return;
    }
    if (!InInput(units)) {
      Put(units);
      return;
    }
    Flush();
    run_begin_ = units.data();
    run_end_ = run_begin_ + units.size();
  }

  // Units that are not where the input holds them (a new stamp, a new line break, units held
  // over from an earlier piece).
  void Put(View units) {
    Flush();
    out_.append(units);
  }

  void Flush() {
    if (run_begin_ != run_end_) out_.append(run_begin_, static_cast<size_t>(run_end_ - run_begin_));
    run_begin_ = run_end_ = nullptr;
  }

 private:
  bool InInput(View units) const {
    const std::less_equal<const Unit*> not_after;
    return not_after(input_.data(), units.data()) &&
           not_after(units.data() + units.size(), input_.data() + input_.size());
  }

  String& out_;
  View input_;
  const Unit* run_begin_ = nullptr;
  const Unit* run_end_ = nullptr;
};

// Shifts the stamps of one line at a time. A line may come in pieces of any size and is never
// held whole: only the few units that may still belong to a window wait for the next piece.
// `Unit` is a character of the file: char for single-byte text, char16_t for UTF-16.
//
// Only two places of a line are looked at:
//  1. the window of twelve units that starts two units before the line's first colon;
//  2. the window that starts two units before the first colon of the tail, the tail being the
//     line, as changed by 1, from ten units past that first colon.
// A window never starts before the text it is cut from, and ends early with the line. One whose
// third and sixth units are colons and ninth a comma holds a stamp: the stamp is replaced by its
// shifted form. The stamp is the window's units up to its comma and then those of its fraction
// up to the last one that is read (a digit), so text right after a short fraction is kept.
template <typename Unit>
class LineShifter {
 public:
  using View = std::basic_string_view<Unit>;
  using Out = Output<Unit>;

  LineShifter(std::string_view offset_stamp, bool forward)
      : offset_text_(offset_stamp), forward_(forward) {
    // The offset is the same for every stamp, so it is read once. Should it not read, each stamp
    // goes the long way through ShiftStamp, which checks the stamp's own fields first.
    try {
      offset_ = ReadStampFields(offset_stamp);
    } catch (const ShiftError&) {
      offset_.reset();
    }
  }

  // Appends the shifted form of `piece`, the next part of the current line, to `out`.
  // Throws ConversionError for a stamp that does not read.
  void Feed(View piece, Out& out) { Consume(piece, false, out); }

  // Feeds the last part of the line, then ends it.
  void FeedLast(View piece, Out& out) {
    Consume(piece, true, out);
    EndLine(out);
  }

  // Ends the current line: a window cut short by the line's end is judged as it stands, and
  // what was held back is written.
  void EndLine(Out& out) {
    if (phase_ == Phase::kCollectFirst) FinishWindow(out);
    if (phase_ == Phase::kCollectSecond) FinishWindow(out);
    FlushHeld(out);
    phase_ = Phase::kSeekFirst;
  }

 private:
  enum class Phase { kSeekFirst, kCollectFirst, kSeekSecond, kCollectSecond, kPassThrough };

  static constexpr size_t kWindowSize = 12;
  static constexpr size_t kLookBehind = 2;     // a window starts two units before its colon
  static constexpr size_t kTailDistance = 10;  // the tail starts ten units past the first colon
  static constexpr size_t kFractionStart = 9;

  static size_t FindColon(View text) {
    if constexpr (sizeof(Unit) == 1) {
      const void* hit = std::memchr(text.data(), ':', text.size());
      return hit ? static_cast<size_t>(static_cast<const Unit*>(hit) - text.data()) : View::npos;
    } else {
      return text.find(Unit{':'});
    }
  }

  static bool IsDigit(Unit u) { return u >= Unit{'0'} && u <= Unit{'9'}; }

  static bool HoldsStamp(View window) {
    return window.size() > 8 && window[2] == Unit{':'} && window[5] == Unit{':'} &&
           window[8] == Unit{','};
  }

  // How many units of a window that holds a stamp the stamp takes.
  static size_t StampLength(View window) {
    size_t length = std::min(window.size(), kFractionStart + 1);
    if (window.size() > kFractionStart + 1 && IsDigit(window[kFractionStart + 1])) {
      length = kFractionStart + 2;
    }
    if (window.size() > kFractionStart + 2 && IsDigit(window[kFractionStart + 2])) {
      length = kFractionStart + 3;
    }
    return length;
  }

  void Consume(View piece, bool line_ends, Out& out) {
    while (!piece.empty()) {
      switch (phase_) {
        case Phase::kSeekFirst:
        case Phase::kSeekSecond:
          piece = Seek(piece, line_ends, out);
          break;
        case Phase::kCollectFirst:
        case Phase::kCollectSecond:
          piece = Collect(piece, out);
          break;
        case Phase::kPassThrough:
          out.Pass(piece);
          return;
      }
    }
  }

  // Writes the units before the next colon, but for the two that may start a window, and
  // returns what comes after the part dealt with.
  View Seek(View piece, bool line_ends, Out& out) {
    const size_t colon = FindColon(piece);
    if (colon == View::npos) {
      if (line_ends) {
        FlushHeld(out);
        out.Pass(piece);
      } else {
        HoldBack(piece, out);
      }
      return {};
    }
    const bool first = phase_ == Phase::kSeekFirst;
    const size_t after_colon = kWindowSize - kLookBehind;
    if (colon >= kLookBehind && (piece.size() - colon >= after_colon || line_ends)) {
      // The usual case: the whole window lies in this piece and is read where it stands.
      FlushHeld(out);
      const size_t start = colon - kLookBehind;
      out.Pass(piece.substr(0, start));
      const View window = piece.substr(start, kWindowSize);
      const size_t used =
          first ? ExchangeFirst(window, kLookBehind, out) : ExchangeSecond(window, out);
      return piece.substr(start + used);
    }
    HoldBack(piece.substr(0, colon), out);
    colon_index_ = held_size_;
    held_[held_size_++] = Unit{':'};
    phase_ = first ? Phase::kCollectFirst : Phase::kCollectSecond;
    return piece.substr(colon + 1);
  }

  // Gathers a window that is cut by the end of a piece.
  View Collect(View piece, Out& out) {
    const size_t take = std::min(kWindowSize - held_size_, piece.size());
    std::copy_n(piece.begin(), take, held_.begin() + held_size_);
    held_size_ += take;
    if (held_size_ == kWindowSize) FinishWindow(out);
    return piece.substr(take);
  }

  void FinishWindow(Out& out) {
    std::array<Unit, kWindowSize> units;
    std::copy_n(held_.begin(), held_size_, units.begin());
    const View window(units.data(), held_size_);
    held_size_ = 0;
    const size_t used = phase_ == Phase::kCollectFirst ? ExchangeFirst(window, colon_index_, out)
                                                       : ExchangeSecond(window, out);
    Consume(window.substr(used), false, out);
  }

  // Writes the first window, its stamp exchanged, up to where the tail begins, and returns how
  // many of its units that accounts for; the rest of the window is read again as tail. A stamp
  // of more than twelve units begins the tail with its last ones.
  size_t ExchangeFirst(View window, size_t colon, Out& out) {
    phase_ = Phase::kSeekSecond;
    const size_t tail_start = colon + kTailDistance;
    if (!HoldsStamp(window)) {
      const size_t written = std::min(tail_start, window.size());
      out.Pass(window.substr(0, written));
      return written;
    }
    const View stamp = ShiftWindow(window);
    // A stamp has at least twelve units, so the tail never starts before its end but one or two.
    out.Put(stamp.substr(0, tail_start));
    HoldBack(stamp.substr(tail_start), out);
    return StampLength(window);
  }

  // Writes the second window's stamp; returns how many units of the window it replaces.
  size_t ExchangeSecond(View window, Out& out) {
    phase_ = Phase::kPassThrough;
    if (!HoldsStamp(window)) return 0;
    out.Put(ShiftWindow(window));
    return StampLength(window);
  }

  // The shifted stamp of `window`.
  View ShiftWindow(View window) {
    char narrow[kWindowSize];
    const size_t size = std::min(window.size(), kWindowSize);
    for (size_t i = 0; i < size; ++i) {
      // A unit beyond a byte's range can be no digit, sign, blank, colon or comma; DEL stands
      // in for it. Bytes stay as they are, so that a message names them as they stand.
      const auto code = static_cast<std::make_unsigned_t<Unit>>(window[i]);
      narrow[i] = static_cast<char>(sizeof(Unit) == 1 || code < 0x80 ? code : 0x7F);
    }
    const std::string_view text(narrow, size);
    char rendered[kMaxStampText];
    size_t length;
    try {
      if (offset_) {
        length = RenderStamp(ShiftFields(ReadStampFields(text), *offset_, forward_), rendered);
      } else {
        const std::string shifted = ShiftStamp(text, offset_text_, forward_);
        length = shifted.copy(rendered, sizeof rendered);
      }
    } catch (const ConversionError&) {
      // The message names the field as it stands in the file, not as the stand-in bytes.
      if constexpr (sizeof(Unit) > 1) {
        if (const std::optional<std::u16string> field = UnreadableField(window, text)) {
          throw ConversionError(ToUtf8(*field));
        }
      }
      throw;
    }
    std::copy_n(rendered, length, stamp_.begin());
    return View(stamp_.data(), length);
  }

  // The units of the first field of `window` that does not read (`narrow` is its single-byte
  // stand-in); none when all of them read and so it was the offset that did not.
  static std::optional<std::u16string> UnreadableField(View window, std::string_view narrow) {
    int32_t ignored = 0;
    for (size_t start : {size_t{0}, size_t{3}, size_t{6}}) {
      const std::string_view field = narrow.substr(std::min(start, narrow.size()), 2);
      if (!TryParseInteger(field, ignored)) {
        return std::u16string(window.begin() + start, window.begin() + start + field.size());
      }
    }
    std::u16string fraction;
    for (size_t i = kFractionStart; i < window.size() && i < kWindowSize; ++i) {
      if (i == kFractionStart || IsDigit(window[i])) fraction.push_back(window[i]);
    }
    const std::string narrow_fraction =
        FractionDigits(narrow.substr(std::min(kFractionStart, narrow.size())));
    if (TryParseInteger(narrow_fraction, ignored)) return std::nullopt;
    return fraction;
  }

  static std::string ToUtf8(std::u16string_view units) {
    std::string utf8;
    for (size_t i = 0; i < units.size(); ++i) {
      char32_t code = units[i];
      const bool high = code >= 0xD800 && code < 0xDC00;
      if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
      } else if (code >= 0xD800 && code < 0xE000) {
        code = 0xFFFD;  // half of a pair
      }
      if (code < 0x80) {
        utf8.push_back(static_cast<char>(code));
      } else if (code < 0x800) {
        utf8.push_back(static_cast<char>(0xC0 | code >> 6));
        utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      } else if (code < 0x10000) {
        utf8.push_back(static_cast<char>(0xE0 | code >> 12));
        utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      } else {
        utf8.push_back(static_cast<char>(0xF0 | code >> 18));
        utf8.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      }
    }
    return utf8;
  }

  void FlushHeld(Out& out) {
    if (held_size_ == 0) return;
    out.Put(View(held_.data(), held_size_));
    held_size_ = 0;
  }

  // Writes `units` but for the last two, which wait as the possible start of a window.
  void HoldBack(View units, Out& out) {
    if (units.size() >= kLookBehind) {
      FlushHeld(out);
      out.Pass(units.substr(0, units.size() - kLookBehind));
      std::copy(units.end() - kLookBehind, units.end(), held_.begin());
      held_size_ = kLookBehind;
      return;
    }
    for (Unit u : units) {
      if (held_size_ == kLookBehind) {
        out.Put(View(held_.data(), 1));
        held_[0] = held_[1];
        held_size_ = 1;
      }
      held_[held_size_++] = u;
    }
  }

  std::string offset_text_;
  std::optional<StampFields> offset_;
  bool forward_;
  Phase phase_ = Phase::kSeekFirst;
  std::array<Unit, kWindowSize> held_{};  // units held back, or the window being gathered
  size_t held_size_ = 0;
  size_t colon_index_ = 0;  // where the colon stands in the window being gathered
  std::array<Unit, kMaxStampText> stamp_{};
};

}  // namespace tarvex::internal

#endif  // TARVEX_CORE_LINE_SHIFTER_H_
