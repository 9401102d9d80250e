// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/internal/file_access.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/errors.h"
#include "core/internal/file_faults.h"
#include "core/interruption.h"

namespace tarvex::internal {
namespace {

constexpr char kBackupSuffix[] = ".tarvex-backup";

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The seal and the copy that a mark names; none for a mark not of ours.
std::optional<std::pair<std::string, std::filesystem::path>> ReadMarkText(std::string_view mark) {
  if (mark.size() <= kKeptCopySealSize) return std::nullopt;
  const std::string_view name = mark.substr(kKeptCopySealSize);
  return std::pair(std::string(mark.substr(0, kKeptCopySealSize)),
                   std::filesystem::path(std::u8string(name.begin(), name.end())));
}

// The file's old text kept whole on the disk beside it (or in the state folder) while it is
// rewritten in place, with the proof of what it is a copy of; removed once the new text is on
// the disk, or the old one put back. From the instant it appears until the rewrite begins, an
// interruption removes it: the file is then still its old text.
class InPlaceBackup {
 public:
  InPlaceBackup(const HeldFile& file, std::string_view original, std::string_view contents) {
    const std::string copy = MakeKeptCopy(file.identity(), original, contents);
    if (platform::CreateWholeFile(BackupBeside(file.target()), copy, removal_)) {
      path_ = BackupBeside(file.target());
    } else if (const std::filesystem::path elsewhere = BackupInStateFolder(file.identity(), true);
               !elsewhere.empty() && platform::CreateWholeFile(elsewhere, copy, removal_)) {
      path_ = elsewhere;
    }
    if (!path_.empty()) mark_ = RewriteMark(copy, path_);
  }

  bool made() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // What the file is marked with while it is rewritten: the copy's seal and where it is.
  const std::string& mark() const { return mark_; }
  // From here on an interruption leaves it: the rewrite that it guards has begun.
  void KeepThroughInterruptions() { removal_.reset(); }
  void Remove() { platform::RemoveFile(path_); }

 private:
  std::filesystem::path path_;
  std::string mark_;
  std::unique_ptr<RemovedIfInterrupted> removal_;
};

// Every place a copy of the held file's old text may wait: beside it under its own name, beside
// it under any other (a copy left by a run on another name of it, which its record names), and
// in the state folders under its identity. The first may hold anything; the others are only
// taken up where their record names this file.
std::vector<std::filesystem::path> PlacesOfCopies(
    const HeldFile& file, const std::vector<platform::LeftInFolder>& folders) {
  std::vector<std::filesystem::path> places = {BackupBeside(file.target())};
  const auto add = [&places](const std::filesystem::path& place) {
    if (!place.empty() && std::find(places.begin(), places.end(), place) == places.end()) {
      places.push_back(place);
    }
  };
  add(BackupBeside(file.path()));
  for (const platform::LeftInFolder& folder : folders) {
    for (const std::filesystem::path& copy : folder.copies) add(copy);
  }
  add(BackupInStateFolder(file.identity(), false));
  const std::filesystem::path owners = platform::StateFolderOf(file.owner());
  if (!owners.empty()) add(owners / (file.identity().Text() + kBackupSuffix));
  return places;
}

// Whether `place` is a name of the file's own that a user looks at: a copy there that proves
// nothing is named; elsewhere it is another file's business and passed over.
bool UnderItsOwnName(const HeldFile& file, const std::filesystem::path& place) {
  return place == BackupBeside(file.target()) || place == BackupBeside(file.path());
}

}  // namespace

HeldFile::HeldFile(const std::filesystem::path& path, bool for_writing)
    : path_(path), for_writing_(for_writing) {
  if (path.empty()) throw FileOpenError(path, FileTrouble::kMissing);
  // A run that finds the file locked waits for the other to finish; one that finds its name
  // given to a new file meanwhile (the other's replacement) opens that, the file as it now is.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_milliseconds.load());
  for (bool waited = false;; waited = true) {
    const Opening opening = Open();
    if (opening == Opening::kHeld) return;
    if (!waited) ReachStep(SaveStep::kLockAwaited);
    if (std::chrono::steady_clock::now() > give_up) {
      platform::Close(std::exchange(handle_, platform::kNoFile));
      // A name that never names the file opened by it (a file system that tells one file's
      // identity two ways) is not another run's doing.
      if (opening == Opening::kNotNamed) throw FileOpenError(path_, FileTrouble::kSwapped);
      throw FileBusyError();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

HeldFile::Opening HeldFile::Open() {
  if (handle_ != platform::kNoFile) platform::Close(std::exchange(handle_, platform::kNoFile));
  FileTrouble trouble = FileTrouble::kUnknown;
  writable_ = for_writing_;
  handle_ = platform::OpenHeld(path_, writable_, trouble);
  if (handle_ == platform::kNoFile) throw FileOpenError(path_, trouble);
  write_trouble_ = trouble;
  if (!platform::FactsOf(handle_, identity_, owner_)) {
    std::error_code ignored;
    const bool folder = std::filesystem::is_directory(path_, ignored);
    platform::Close(std::exchange(handle_, platform::kNoFile));
    throw FileOpenError(path_, folder ? FileTrouble::kFolder : FileTrouble::kNotRegular);
  }
  // The name that the replacement goes under and the copies are kept beside, checked to name the
  // very file that was opened: another run may have put a new file under it meanwhile, and
  // shifting the old one would lose what that run wrote.
  target_ = ResolveLinks(path_);
  ReachStep(SaveStep::kFileOpened);
  if (!platform::TryLock(handle_, writable_)) return Opening::kLocked;
  return StillNamed() ? Opening::kHeld : Opening::kNotNamed;
}

HeldFile::~HeldFile() {
  if (handle_ != platform::kNoFile) platform::Close(handle_);
}

size_t HeldFile::Read(char* buffer, size_t size) {
  FileTrouble trouble = FileTrouble::kUnknown;
  const std::optional<size_t> got = platform::ReadSome(handle_, buffer, size, trouble);
  if (!got) throw FileOpenError(path_, trouble);
  return *got;
}

bool HeldFile::IsKeptCopy() {
  if (!path_.native().ends_with(std::filesystem::path(kBackupSuffix).native())) return false;
  std::string whole;
  return ReadWhole(whole) && LooksLikeSeal(SealOf(whole));
}

void HeldFile::Restart() {
  if (!platform::Rewind(handle_)) throw FileOpenError(path_);
}

bool HeldFile::ReadWhole(std::string& contents) {
  contents.clear();
  return platform::Rewind(handle_) && platform::ReadToEnd(handle_, contents);
}

bool HeldFile::Rewrite(std::string_view contents) {
  return writable_ && platform::RewriteWhole(handle_, contents);
}

bool HeldFile::StillNamed() const {
  FileIdentity named;
  return platform::IdentityOfName(target_, named) && named == identity_;
}

platform::Marking HeldFile::ReadMark(std::string& mark) const {
  return platform::ReadMark(handle_, mark);
}

bool HeldFile::SetMark(std::string_view mark, bool& unsupported) {
  unsupported = false;
  return writable_ && platform::SetMark(handle_, mark, unsupported);
}

void HeldFile::ClearMark() {
  if (writable_) platform::ClearMark(handle_);
}

std::string RewriteMark(std::string_view copy_bytes, const std::filesystem::path& copy) {
  const std::u8string name = copy.u8string();
  std::string mark(SealOf(copy_bytes));
  mark.append(name.begin(), name.end());
  return mark;
}

std::filesystem::path BackupBeside(const std::filesystem::path& file) {
  std::filesystem::path backup = file;
  backup += kBackupSuffix;
  return backup;
}

std::filesystem::path BackupInStateFolder(const FileIdentity& file, bool make_folder) {
  const std::filesystem::path folder = platform::StateFolder(make_folder);
  if (folder.empty()) return {};
  return folder / (file.Text() + kBackupSuffix);
}

namespace {

// A copy as a run found it: where, what it holds, and the file it was read from.
struct FoundCopy {
  std::filesystem::path place;
  KeptCopy copy;
  platform::CopyAsRead file;
};

// The old text goes back whole before the file's mark and its copy go: cut short again, it is
// found again. A copy of another file's (a clone of a marked file took it up) stays for that file.
void PutBack(HeldFile& file, const FoundCopy& found, bool keep_copy) {
  const Uninterrupted step;
  if (!file.Rewrite(found.copy.old_text)) throw FileCreateError(file.path());
  file.ClearMark();
  if (!keep_copy) platform::RemoveCopy(found.place, found.file.identity);
}

// The file's rewrite that a copy was kept for, known to have been cut short (the file's mark names
// the copy): where the file holds what the cut leaves, the old text goes back; where it holds the
// old text or the whole new text, the mark only goes (and the copy, where it is this file's);
// where it was changed since, nothing is written and the run is refused, as the file may be
// incomplete.
CutShortRewrite Resolve(HeldFile& file, const FoundCopy& found, std::string_view now,
                        bool dry_run) {
  const bool of_another = found.copy.file != file.identity();
  CutShortRewrite result;
  switch (StateOfFile(found.copy, now)) {
    case RewriteState::kOldText:
    case RewriteState::kNewText:
      if (!dry_run) {
        file.ClearMark();
        if (!of_another) platform::RemoveCopy(found.place, found.file.identity);
      }
      break;
    case RewriteState::kCutShort:
      if (!dry_run) PutBack(file, found, of_another);
      result.put_back = found.place;
      break;
    case RewriteState::kChangedSince:
      throw CutShortUnresolvedError(CutShortUnresolvedError::Why::kChangedSince, found.place);
  }
  return result;
}

// Whether the folder that `place` names is there to be looked in: a copy absent from a folder that
// is there is gone; one whose folder is not (a home not mounted, a folder renamed) may come back.
bool FolderIsThere(const std::filesystem::path& place) {
  std::error_code error;
  const std::filesystem::directory_iterator listing(FolderOf(place), error);
  return !error;
}

}  // namespace

CutShortRewrite RecoverCutShortRewrite(HeldFile& file, bool dry_run) {
  using Why = CutShortUnresolvedError::Why;
  // The file's own folder, and the folder of the name it was given by where that is another.
  const std::filesystem::path folder = FolderOf(file.target());
  std::vector<platform::LeftInFolder> left = {platform::LookIn(folder, kBackupSuffix)};
  std::error_code ignored;
  if (!std::filesystem::equivalent(FolderOf(file.path()), folder, ignored)) {
    left.push_back(platform::LookIn(FolderOf(file.path()), kBackupSuffix));
  }
  // The hidden temporaries that an earlier run left when it was killed: ours by their names,
  // this user's, and held by no live run (a live run holds a lock on each of its own).
  if (!dry_run) {
    for (const std::filesystem::path& name : left.front().temporaries) {
      platform::RemoveIfLeftOver(folder, name);
    }
  }
  // A file that bears the mark of a rewrite was cut short while it was rewritten: the copy the
  // mark names, by its seal, is the one to go back, wherever it is now (its folder moved, the file
  // on a disk mounted anew); no other is looked at.
  std::string mark;
  platform::Marking marking = file.ReadMark(mark);
  std::optional<std::pair<std::string, std::filesystem::path>> named;
  if (marking == platform::Marking::kMarked && !(named = ReadMarkText(mark))) {
    if (!dry_run) file.ClearMark();  // not a mark of ours: nothing to go on
    marking = platform::Marking::kUnmarked;
  }
  std::vector<std::filesystem::path> places = PlacesOfCopies(file, left);
  if (named) places.insert(places.begin(), named->second);
  const std::string_view seal = named ? std::string_view(named->first) : std::string_view();

  CutShortRewrite found;
  std::string now;
  bool now_read = false;
  // A copy that may be the one the mark names, there but not to be taken.
  std::optional<std::filesystem::path> not_taken;
  std::vector<FileIdentity> seen;  // a copy reached by two names (one relative) is one copy
  for (const std::filesystem::path& place : places) {
    if (FileIdentity name; platform::IdentityOfName(place, name)) {
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      seen.push_back(name);
    }
    std::string bytes;
    FoundCopy candidate{place, {}, platform::ReadKeptCopyFile(place, file.owner(), seal, bytes)};
    const bool own_name = UnderItsOwnName(file, place) || (named && place == named->second);
    std::optional<KeptCopy> copy;
    if (candidate.file.trust >= platform::CopyTrust::kUntrusted) copy = ReadKeptCopy(bytes);
    if (!copy) {
      if (candidate.file.trust == platform::CopyTrust::kAbsent || !own_name) continue;
      if (named) {
        not_taken = not_taken.value_or(place);
      } else {
        found.left_alone.push_back(place);
      }
      continue;
    }
    candidate.copy = *copy;
    const bool of_this_file = copy->file == file.identity();
    if (!named && !of_this_file && !own_name) continue;  // another file's
    const bool trusted = candidate.file.trust == platform::CopyTrust::kTrusted;
    if (named) {
      // The copy the mark names, by its seal. One that names another file (a disk numbered anew,
      // the file moved to another) is taken only where the file's own owner made it: a mark can
      // be copied onto another file, whose owner must not get someone else's text.
      if (!trusted || (!of_this_file && candidate.file.owner != file.owner())) {
        not_taken = not_taken.value_or(place);
        continue;
      }
      if (!file.ReadWhole(now)) throw FileOpenError(file.path());
      return Resolve(file, candidate, now, dry_run);
    }
    if (!now_read && !file.ReadWhole(now)) throw FileOpenError(file.path());
    now_read = true;
    switch (StateOfFile(*copy, now)) {
      case RewriteState::kOldText:
      case RewriteState::kNewText:
        // The file is whole, old or new: the copy has nothing to give back.
        if (!dry_run && trusted) platform::RemoveCopy(place, candidate.file.identity);
        if (!trusted) found.left_alone.push_back(place);
        break;
      case RewriteState::kCutShort:
        // Where the file system keeps marks, every rewrite marks the file before it begins: a
        // file without one was never cut short, and a copy that seems to fit it (another file's
        // that had its device and inode, one another user made up) is named and left. Where it
        // keeps none, a copy proves a rewrite of this file cut short only where it is the user's
        // own and names this file; elsewhere (a disk mounted anew, another user's copy) the file
        // may still be incomplete: nothing is written, and the run is refused.
        if (marking == platform::Marking::kUnmarked) {
          found.left_alone.push_back(place);
          break;
        }
        if (!of_this_file || !trusted) throw CutShortUnresolvedError(Why::kUnproven, place);
        if (!dry_run) PutBack(file, candidate, false);
        now.assign(copy->old_text);
        found.put_back = place;
        break;
      case RewriteState::kChangedSince:
        found.left_alone.push_back(place);
        break;
    }
  }
  if (named) {
    if (not_taken) throw CutShortUnresolvedError(Why::kCopyNotTaken, *not_taken);
    if (!FolderIsThere(named->second)) {
      throw CutShortUnresolvedError(Why::kCopyOutOfReach, named->second);
    }
    // Told once: the mark goes, and a later run takes the file as it is.
    if (!dry_run) file.ClearMark();
    throw CutShortUnresolvedError(Why::kCopyGone, named->second);
  }
  return found;
}

void FileReplacement::Write(std::string_view bytes) {
  if (!in_place_) {
    if (!WriteToTemp(bytes)) throw StreamWriteError(platform::LastWriteTrouble());
    return;
  }
  try {
    in_place_contents_.append(bytes);
  } catch (const std::bad_alloc&) {
    throw TextTooLargeError();
  }
}

void FileReplacement::Commit() {
  ReachStep(SaveStep::kNewTextWritten);
  if (const FileTrouble trouble = WhyNotWritable(); trouble != FileTrouble::kUnknown) {
    throw FileCreateError(path_, trouble);
  }
  if (in_place_) {
    CommitInPlace(in_place_contents_);
    return;
  }
  if (GiveTempTheFilesIdentity() && ReplaceWithTemp()) return;
  std::string contents;
  try {
    if (!ReadBackTemp(contents)) throw StreamWriteError();
  } catch (const std::bad_alloc&) {
    throw TextTooLargeError();
  }
  CommitInPlace(contents);
}

void FileReplacement::CommitInPlace(std::string_view contents) {
  // The file as it was read, through the handle it was read by: never a file swapped in under
  // its name since.
  if (!file_.writable()) throw FileCreateError(path_, file_.write_trouble());
  std::string original;
  if (!file_.ReadWhole(original)) throw FileCreateError(path_);
  // The old text whole and on the disk before a byte of the file changes: a crash, a kill or a
  // power cut while it is rewritten leaves the copy, and the next run puts it back. Without one
  // the file is not touched.
  InPlaceBackup backup(file_, original, contents);
  if (!backup.made()) throw FileCreateError(path_, FileTrouble::kNoCopy);
  ReachStep(SaveStep::kBackupMade);
  const Uninterrupted step;
  backup.KeepThroughInterruptions();
  // The file itself is marked, where its file system keeps marks, with where its copy is: a run
  // by any name, and by any user, then knows that its rewrite was cut short. Where marks are kept
  // but this one could not be set, the file is not touched: a later run could not tell its copy
  // from a stale one.
  bool unsupported = false;
  const bool marked = file_.SetMark(backup.mark(), unsupported);
  if (!marked && !unsupported) {
    backup.Remove();
    throw FileCreateError(path_, FileTrouble::kNoCopy);
  }
  const bool written = file_.Rewrite(contents);
  const FileTrouble trouble = written ? FileTrouble::kUnknown : platform::LastWriteTrouble();
  const bool whole = written || file_.Rewrite(original);
  if (!whole) throw KeptInBackupError(backup.path());
  if (marked) file_.ClearMark();
  backup.Remove();
  ReachStep(SaveStep::kBackupRemoved);
  if (!written) throw StreamWriteError(trouble);
}

}  // namespace tarvex::internal
