// SPDX-License-Identifier: GPL-3.0-or-later
// The match window as a user works it, offscreen: two subtitle files and the question which fits
// the film, a film and its subtitles, a refusal, the reading cancelled; the file written exactly
// as tarvex-shift --match writes it, or left as it was; the picture's lanes read back.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/shift_command.h"
#include "sound/film_speech.h"
#include "sound/film_subtitles.h"
#include "tests/ui/ui_test_support.h"
#include "ui/application.h"
#include "ui/match_view.h"
#include "ui/unit1.h"
#include "ui/unit3.h"

namespace tarvex {
namespace {

using testing_support::OnNextModal;
using testing_support::ReadFile;
using testing_support::WriteFile;

std::string Stamp(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

QByteArray Srt(const std::vector<CueSpan>& cues) {
  std::string text;
  for (size_t i = 0; i < cues.size(); ++i) {
    text += std::to_string(i + 1) + "\r\n" + Stamp(cues[i].start) + " --> " + Stamp(cues[i].end) +
            "\r\nLine " + std::to_string(i + 1) + "\r\n\r\n";
  }
  return QByteArray::fromStdString(text);
}

// Cues of a film, seeded: 80 lines over some seven minutes.
std::vector<CueSpan> FilmCues() {
  std::mt19937 random(7);
  std::vector<CueSpan> cues;
  int64_t at = 5'000;
  for (int i = 0; i < 80; ++i) {
    at += 1'000 + static_cast<int64_t>(random() % 6'000);
    const int64_t length = 800 + static_cast<int64_t>(random() % 2'500);
    cues.push_back({at, at + length});
    at += length;
  }
  return cues;
}

// The film's cues as a wrongly timed file has them: 2.3 s early, 5.3 s after `from`.
std::vector<CueSpan> Mistimed(const std::vector<CueSpan>& cues, int64_t from) {
  std::vector<CueSpan> file;
  for (const CueSpan& cue : cues) {
    const int64_t early = cue.start < from ? 2'300 : 5'300;
    file.push_back({cue.start - early, cue.end - early});
  }
  return file;
}

std::string Utf8(const QString& path) { return path.toStdString(); }

// tarvex-shift --match REFERENCE FILE, its output.
std::string RunMatch(const QString& reference, const QString& file) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  cli::RunShiftCommand({"--match", Utf8(reference), Utf8(file)}, in, out, err,
                       {sound::FindSpeech, sound::ReadFilmSubtitles});
  return out.str();
}

QString TestFilm(const char* name) {
  return QString::fromLocal8Bit(std::getenv("TARVEX_TEST_FILMS")) + u'/' + QLatin1String(name);
}

std::vector<CueSpan> TestFilmSpeech(const char* name) {
  QFile truth(TestFilm(name) + QStringLiteral(".truth"));
  std::vector<CueSpan> speech;
  if (!truth.open(QIODevice::ReadOnly)) return speech;
  std::istringstream in(truth.readAll().toStdString());
  int64_t start = 0;
  int64_t end = 0;
  while (in >> start >> end) speech.push_back({start, end});
  return speech;
}

// A film reader whose sound takes until the reading is stopped: it tells a second read of ten,
// then waits for the stop.
std::vector<CueSpan> SpeechUntilStopped(const std::filesystem::path&,
                                        const sound::SpeechSearch& search) {
  search.time_read(1'000, 10'000);
  std::mutex mutex;
  std::condition_variable_any stopped;
  std::unique_lock lock(mutex);
  stopped.wait(lock, search.stop, [] { return false; });
  throw sound::SpeechSearchStopped();
}

sound::FilmSubtitles NoSubtitles(const std::filesystem::path&, std::optional<int>) { return {}; }

}  // namespace

class MatchWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<TForm1> form1_;

  QString PathOf(const char* name) const { return folder_->filePath(QLatin1String(name)); }

  template <typename T>
  static T* Control(QWidget* window, const char* name) {
    return window->findChild<T*>(QLatin1String(name));
  }

  static QString Status(QWidget* window) { return Control<QLabel>(window, "Label1")->text(); }

  // Waits for the window's reading and search to end.
  static bool Finished(TForm3* window) {
    return QTest::qWaitFor([window] { return !window->working(); }, 30'000);
  }

  // Applies, the notice that says so closed; true once the window has gone.
  static bool Apply(QPointer<TForm3> window) {
    QString notice;
    const auto close = OnNextModal([&notice](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        notice = box->text();
        box->accept();
      }
    });
    QTest::keyClick(window.data(), Qt::Key_Return);
    if (notice != QStringLiteral("Операция успешно завершена.")) return false;
    return QTest::qWaitFor([&window] { return window.isNull(); }, 5'000);
  }

  // The colour of the drawing at film time `t` in lane `lane`.
  static QRgb ColourAt(MatchView* view, double t, int lane) {
    const QImage image = view->grab().toImage();
    const int x = static_cast<int>(view->XOfTime(t));
    return image.pixel(x, MatchView::LaneTop(lane) + MatchView::kLaneHeight / 2);
  }

 private slots:
  void init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    form1_ = std::make_unique<TForm1>();
    form1_->show();
    QVERIFY(QTest::qWaitForWindowActive(form1_.get()));
  }

  void cleanup() {
    form1_.reset();
    folder_.reset();
  }

  // Two subtitle files: the window asks which fits the film, lays the other over it, draws
  // both timings and the break, says it as the command does, and writes what the command writes.
  void twoSubtitleFilesAskWhichFitsTheFilm() {
    const std::vector<CueSpan> film = FilmCues();
    const std::vector<CueSpan> mistimed = Mistimed(film, film[40].start);
    WriteFile(PathOf("film.srt"), Srt(film));
    WriteFile(PathOf("file.srt"), Srt(mistimed));
    WriteFile(PathOf("by-command.srt"), Srt(mistimed));
    const std::string said = RunMatch(PathOf("film.srt"), PathOf("by-command.srt"));

    QPointer<TForm3> window = OpenMatchWindow(form1_.get(), PathOf("file.srt"), PathOf("film.srt"));
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    QVERIFY(Status(window).startsWith(QStringLiteral("Какой из файлов совпадает с фильмом?")));
    QVERIFY(!Control<QPushButton>(window, "ButtonApply")->isEnabled());
    auto* second = Control<QRadioButton>(window, "RadioButton2");
    QCOMPARE(second->text(), QStringLiteral("film.srt"));
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, second->height() / 2));
    QVERIFY(second->isChecked());
    QTest::keyClick(window.data(), Qt::Key_Return);  // "Подобрать", the default button
    QVERIFY(Finished(window));
    QCOMPARE(window->subtitle_file(), PathOf("file.srt"));
    QCOMPARE(Status(window),
             QStringLiteral("Сдвиг найден. Проверьте его и нажмите «Применить», чтобы сохранить "
                            "файл."));
    const QString words = Control<QLabel>(window, "LabelWords")->text();
    // "FILE: WORDS", the file named as the system writes it.
    QVERIFY2(said.ends_with(": " + words.toStdString() + "\n") && !words.isEmpty(), said.c_str());

    // The lanes: the reference's cue where it is, the file's before and after, the break.
    auto* view = Control<MatchView>(window, "MatchView1");
    view->resize(1200, view->height());
    const CueSpan cue = film[10];
    view->ShowTimes(static_cast<double>(cue.start) - 3'000, 10'000);
    const double middle = static_cast<double>(cue.start + cue.end) / 2;
    QCOMPARE(ColourAt(view, middle, 0), MatchView::kReferenceColour);
    QCOMPARE(ColourAt(view, middle, 2), MatchView::kCueColour);
    QCOMPARE(ColourAt(view, middle - 2'300, 1), MatchView::kCueColour);
    QCOMPARE(ColourAt(view, static_cast<double>(cue.start) - 1'000, 2), MatchView::kBackground);
    QCOMPARE(view->picture().breaks_after.size(), size_t{1});
    const double at = static_cast<double>(view->picture().breaks_after.front());
    view->ShowTimes(at - 5'000, 10'000);
    QCOMPARE(ColourAt(view, at, 2), MatchView::kBreakColour);
    // The break falls where the first cue of the new timing starts, past the last of the old.
    QVERIFY(at > static_cast<double>(film[39].end) && at <= static_cast<double>(film[40].start));

    // A click on a cue says its text and its times before and after.
    view->ShowTimes(static_cast<double>(cue.start) - 3'000, 10'000);
    QTest::mouseClick(view, Qt::LeftButton, {},
                      QPoint(static_cast<int>(view->XOfTime(middle)), MatchView::LaneTop(2) + 5));
    QCOMPARE(Control<QLabel>(window, "LabelCue")->text(),
             QString::fromStdString("Реплика 11: «Line 11». Было " + Stamp(cue.start - 2'300) +
                                    " → " + Stamp(cue.end - 2'300) + ", станет " +
                                    Stamp(cue.start) + " → " + Stamp(cue.end) + "."));

    QVERIFY(Apply(window));
    QCOMPARE(ReadFile(PathOf("file.srt")), ReadFile(PathOf("by-command.srt")));
    QCOMPARE(ReadFile(PathOf("film.srt")), Srt(film));
  }

  // Cues the reference has no counterpart for are drawn in a colour of their own, and named in
  // the words; a save that fails (the file changed since it was read) is shown in the error box,
  // the file left as it is now, the window still up to cancel.
  void cuesWithoutCounterpartAndAFailedSave() {
    const std::vector<CueSpan> film = FilmCues();
    const std::vector<CueSpan> reference(film.begin(), film.begin() + 50);
    WriteFile(PathOf("reference.srt"), Srt(reference));
    WriteFile(PathOf("file.srt"), Srt(Mistimed(film, film.back().end)));
    QPointer<TForm3> window =
        OpenMatchWindow(form1_.get(), PathOf("reference.srt"), PathOf("file.srt"));
    QTest::mouseClick(Control<QPushButton>(window, "ButtonMatch"), Qt::LeftButton);
    QVERIFY(Finished(window));
    const QString words = Control<QLabel>(window, "LabelWords")->text();
    QVERIFY2(words.contains(QStringLiteral("have no counterpart in the reference")),
             qPrintable(words));
    auto* view = Control<MatchView>(window, "MatchView1");
    view->resize(1200, view->height());
    const CueSpan late = film[70];
    view->ShowTimes(static_cast<double>(late.start) - 5'000, 10'000);
    const double middle = static_cast<double>(late.start + late.end) / 2 - 2'300;
    QCOMPARE(ColourAt(view, middle, 1), MatchView::kUnmatchedColour);
    QCOMPARE(ColourAt(view, middle + 2'300, 2), MatchView::kUnmatchedColour);
    const CueSpan early = film[10];
    view->ShowTimes(static_cast<double>(early.start) - 5'000, 10'000);
    QCOMPARE(ColourAt(view, static_cast<double>(early.start + early.end) / 2, 2),
             MatchView::kCueColour);

    WriteFile(PathOf("file.srt"), Srt(film));
    QString error;
    const auto close = OnNextModal([&error](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        error = box->icon() == QMessageBox::Critical ? box->text() : QString();
        box->accept();
      }
    });
    QTest::keyClick(window.data(), Qt::Key_Return);
    QVERIFY2(!error.isEmpty(), "no error box");
    QCOMPARE(ReadFile(PathOf("file.srt")), Srt(film));
    QVERIFY(!window.isNull() && window->isVisible());
    QTest::keyClick(window.data(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&window] { return window.isNull(); }));
    QCOMPARE(ReadFile(PathOf("file.srt")), Srt(film));
  }

  // A film and its subtitles, dropped together on the main window: its speech found, the file
  // written as the command writes it.
  void aFilmAndItsSubtitlesDroppedTogether() {
    const std::vector<CueSpan> speech = TestFilmSpeech("speech.mkv");
    QVERIFY(!speech.empty());
    const std::vector<CueSpan> mistimed = Mistimed(speech, 200'000);
    WriteFile(PathOf("file.srt"), Srt(mistimed));
    WriteFile(PathOf("by-command.srt"), Srt(mistimed));
    const std::string said = RunMatch(TestFilm("speech.mkv"), PathOf("by-command.srt"));

    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(TestFilm("speech.mkv")), QUrl::fromLocalFile(PathOf("file.srt"))});
    QDragEnterEvent enter(QPoint(150, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form1_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(150, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form1_.get(), &dropped);
    QPointer<TForm3> window;
    QVERIFY(QTest::qWaitFor([&window] {
      window = QApplication::activeModalWidget() == nullptr
                   ? nullptr
                   : qobject_cast<TForm3*>(QApplication::activeModalWidget());
      return !window.isNull();
    }));
    QVERIFY(Finished(window));
    QCOMPARE(window->reference_file(), TestFilm("speech.mkv"));
    const QString words = Control<QLabel>(window, "LabelWords")->text();
    // "FILE: WORDS", the file named as the system writes it.
    QVERIFY2(said.ends_with(": " + words.toStdString() + "\n") && !words.isEmpty(), said.c_str());
    QVERIFY(Control<MatchView>(window, "MatchView1")->picture().reference_is_speech);
    QVERIFY(Apply(window));
    QCOMPARE(ReadFile(PathOf("file.srt")), ReadFile(PathOf("by-command.srt")));
    QCOMPARE(SubtitleFileName, QString());  // the main window's chosen file is as it was
  }

  // A film dropped alone once a subtitle file is chosen is matched with it; a subtitle file
  // dropped alone is only chosen, as ever.
  void aFilmDroppedOnceASubtitleFileIsChosen() {
    const std::vector<CueSpan> speech = TestFilmSpeech("speech.mkv");
    WriteFile(PathOf("file.srt"), Srt(Mistimed(speech, 200'000)));
    WriteFile(PathOf("other.srt"), Srt(speech));
    form1_->ChooseFile(PathOf("file.srt"));
    const auto drop = [this](const QString& file) {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(file)});
      QDragEnterEvent enter(QPoint(150, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form1_.get(), &enter);
      QDropEvent dropped(QPointF(150, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form1_.get(), &dropped);
      return enter.isAccepted();
    };
    QVERIFY(drop(PathOf("other.srt")));
    QCoreApplication::processEvents();
    QCOMPARE(SubtitleFileName, PathOf("other.srt"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    form1_->ChooseFile(PathOf("file.srt"));
    QVERIFY(drop(TestFilm("speech.mkv")));
    QPointer<TForm3> window;
    QVERIFY(QTest::qWaitFor([&window] {
      window = qobject_cast<TForm3*>(QApplication::activeModalWidget());
      return !window.isNull();
    }));
    QCOMPARE(window->subtitle_file(), PathOf("file.srt"));
    QCOMPARE(window->reference_file(), TestFilm("speech.mkv"));
    QVERIFY(Finished(window));
    // The reading order: the drawing, the words, "Применить", "Отмена"; Enter on the focused
    // "Применить" applies, Esc cancels.
    QCOMPARE(QApplication::focusWidget(), Control<QPushButton>(window, "ButtonApply"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Control<QPushButton>(window, "ButtonCancel"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Control<MatchView>(window, "MatchView1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Control<QPushButton>(window, "ButtonApply"));
    QTest::keyClick(window.data(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&window] { return window.isNull(); }));
    QCOMPARE(ReadFile(PathOf("file.srt")), Srt(Mistimed(speech, 200'000)));
  }

  // The view zooms by the wheel and by + and -, down to a tenth of a second across; it pans by
  // dragging and by the arrows, and Home shows the whole film.
  void theDrawingZoomsAndPans() {
    const std::vector<CueSpan> film = FilmCues();
    WriteFile(PathOf("film.srt"), Srt(film));
    WriteFile(PathOf("file.srt"), Srt(Mistimed(film, film[40].start)));
    QPointer<TForm3> window = OpenMatchWindow(form1_.get(), PathOf("file.srt"), PathOf("film.srt"));
    QTest::mouseClick(Control<QPushButton>(window, "ButtonMatch"), Qt::LeftButton);
    QVERIFY(Finished(window));
    auto* view = Control<MatchView>(window, "MatchView1");
    const double whole = view->shown_span();
    QVERIFY(whole >= static_cast<double>(film.back().end));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Plus);
    QVERIFY(std::abs(view->shown_span() - whole / 1.25) < 1);
    for (int i = 0; i < 80; ++i) QTest::keyClick(view, Qt::Key_Plus);
    QCOMPARE(view->shown_span(), 100.0);
    const double start = view->shown_start();
    QTest::keyClick(view, Qt::Key_Right);
    QVERIFY(std::abs(view->shown_start() - (start + 10)) < 1e-6);
    const QPoint from(400, MatchView::LaneTop(1) + 5);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(-100, 0)),
                     view->mapToGlobal(QPointF(from + QPoint(-100, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(-100, 0));
    QVERIFY(view->shown_start() > start + 10);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->shown_span(), whole);
    QWheelEvent wheel(QPointF(400, 50), view->mapToGlobal(QPointF(400, 50)), {}, {0, 120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QVERIFY(std::abs(view->shown_span() - whole / 1.25) < 1);
    QTest::keyClick(window.data(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&window] { return window.isNull(); }));
  }

#ifndef Q_OS_WIN  // there the wide command line is read, not argv
  // Two arguments that name two different files are the files to match; any other command line
  // names none.
  void twoArgumentsNameTheFilesToMatch() {
    WriteFile(PathOf("a.srt"), Srt(FilmCues()));
    WriteFile(PathOf("b.mkv"), QByteArray(16, '\0'));
    QByteArray program("Tarvex");
    QByteArray a = QFile::encodeName(PathOf("a.srt"));
    QByteArray b = QFile::encodeName(PathOf("b.mkv"));
    QByteArray missing = QFile::encodeName(PathOf("нет.mkv"));
    QByteArray folder = QFile::encodeName(folder_->path());
    const auto match = [&](std::vector<QByteArray*> arguments) {
      std::vector<char*> argv;
      for (QByteArray* argument : arguments) argv.push_back(argument->data());
      return FilesToMatch(static_cast<int>(argv.size()), argv.data());
    };
    QCOMPARE(match({&program, &b, &a}), QStringList({PathOf("b.mkv"), PathOf("a.srt")}));
    QCOMPARE(match({&program, &a}), QStringList());
    QCOMPARE(match({&program, &a, &a}), QStringList());
    QCOMPARE(match({&program, &a, &missing}), QStringList());
    QCOMPARE(match({&program, &a, &folder}), QStringList());
    QCOMPARE(match({&program, &a, &b, &b}), QStringList());
    QCOMPARE(FileToOpen(3, std::vector<char*>{program.data(), a.data(), b.data()}.data()),
             QString());
  }
#endif

  // Against another film's speech: refused, its reason said, the picture without the timing,
  // nothing to apply; Enter does nothing, Esc closes, the file as it was.
  void aRefusalSaysWhyAndOffersNothing() {
    const std::vector<CueSpan> speech = TestFilmSpeech("speech.mkv");
    WriteFile(PathOf("file.srt"), Srt(Mistimed(speech, 200'000)));
    QPointer<TForm3> window =
        OpenMatchWindow(form1_.get(), TestFilm("other.mkv"), PathOf("file.srt"));
    QVERIFY(Finished(window));
    QVERIFY(Status(window).startsWith(QStringLiteral("Сдвиг не найден, файл не изменён: ")));
    QVERIFY(!Control<QPushButton>(window, "ButtonApply")->isEnabled());
    const MatchPicture& picture = Control<MatchView>(window, "MatchView1")->picture();
    QVERIFY(!picture.timed);
    QVERIFY(!picture.reference.empty());
    QCOMPARE(picture.cues.size(), speech.size());
    QTest::keyClick(window.data(), Qt::Key_Return);
    QVERIFY(!window.isNull() && window->isVisible());
    QTest::keyClick(window.data(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&window] { return window.isNull(); }));
    QCOMPARE(ReadFile(PathOf("file.srt")), Srt(Mistimed(speech, 200'000)));
  }

  // A file already in time against the film's speech, its cues leading it by a subtitler's tenth
  // of a second: said to be in time, with nothing to apply, and left byte for byte.
  void aFileInTimeIsLeftAsItIs() {
    std::vector<CueSpan> cues;
    for (const CueSpan& span : TestFilmSpeech("speech.mkv")) {
      cues.push_back({span.start - 100, span.end});
    }
    WriteFile(PathOf("file.srt"), Srt(cues));
    QPointer<TForm3> window =
        OpenMatchWindow(form1_.get(), TestFilm("speech.mkv"), PathOf("file.srt"));
    QVERIFY(Finished(window));
    QCOMPARE(Status(window),
             QStringLiteral("Субтитры уже совпадают с фильмом: сдвигать нечего, файл не изменён."));
    QVERIFY(!Control<QPushButton>(window, "ButtonApply")->isEnabled());
    QCOMPARE(Control<QLabel>(window, "LabelWords")->text(), QStringLiteral("already in time"));
    QTest::keyClick(window.data(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&window] { return window.isNull(); }));
    QCOMPARE(ReadFile(PathOf("file.srt")), Srt(cues));
  }

  // What cannot be matched says why, with nothing drawn and nothing to apply: two files neither
  // of which is subtitles, a film that is not one, a film without sound.
  void whatCannotBeReadSaysWhy() {
    WriteFile(PathOf("file.srt"), Srt(FilmCues()));
    WriteFile(PathOf("junk.mkv"), QByteArray(4096, '\x01'));
    struct Case {
      QString first;
      QString second;
      QString status;
    };
    const QString failed = QStringLiteral("Сдвиг не подобрать, файл не изменён: ");
    const std::vector<Case> cases = {
        {TestFilm("speech.mkv"), TestFilm("other.mkv"),
         failed + QStringLiteral("ни один из двух файлов не субтитры; перетащите файл субтитров "
                                 "и фильм")},
        {PathOf("file.srt"), PathOf("junk.mkv"), failed},
        {TestFilm("silent.mkv"), PathOf("file.srt"), failed},
    };
    for (const Case& c : cases) {
      QPointer<TForm3> window = OpenMatchWindow(form1_.get(), c.first, c.second);
      QVERIFY(Finished(window));
      QVERIFY2(Status(window).startsWith(c.status) && Status(window).size() > failed.size(),
               qPrintable(Status(window)));
      QVERIFY(!Control<MatchView>(window, "MatchView1")->isVisible());
      QVERIFY(!Control<QPushButton>(window, "ButtonApply")->isEnabled());
      QTest::keyClick(window.data(), Qt::Key_Escape);
      QVERIFY(QTest::qWaitFor([&window] { return window.isNull(); }));
    }
    QCOMPARE(ReadFile(PathOf("file.srt")), Srt(FilmCues()));
  }

  // While the sound is read: the time read and the bar; "Отмена" stops the reading and closes,
  // nothing written.
  void cancellingStopsTheReading() {
    const QByteArray text = Srt(FilmCues());
    WriteFile(PathOf("file.srt"), text);
    WriteFile(PathOf("film.mkv"), QByteArray(4096, '\0'));
    QPointer<TForm3> window = new TForm3(PathOf("file.srt"), PathOf("film.mkv"), form1_.get(),
                                         {SpeechUntilStopped, NoSubtitles});
    window->show();
    auto* read = Control<QLabel>(window, "LabelTimeRead");
    QVERIFY(QTest::qWaitFor(
        [read] { return read->text() == QStringLiteral("Прочитано 0:00:01 из 0:00:10"); }));
    QCOMPARE(Control<QProgressBar>(window, "ProgressBar1")->value(), 100);
    QVERIFY(window->working());
    QVERIFY(!Control<QPushButton>(window, "ButtonApply")->isEnabled());
    QTest::mouseClick(Control<QPushButton>(window, "ButtonCancel"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&window] { return window.isNull(); }));
    QCOMPARE(ReadFile(PathOf("file.srt")), text);
  }
};

}  // namespace tarvex

TARVEX_QTEST_MAIN(tarvex::MatchWindowTest)
#include "match_window_test.moc"
