// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_display.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "tests/ui/ui_test_support.h"

namespace tarvex {

// An object whose event handling raises, as a handler that escaped RunHandler would.
class Throwing : public QObject {
 public:
  // Raises for User events alone. Everything else goes to QObject, so the object still handles
  // ordinary events. The message has no full stop, which lets the test see one added in the box.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("Cannot create file /x.srt");
    return QObject::event(event);
  }
};

// Checks how an error becomes a box: first the text helpers, from tables of rows, then real boxes.
// Qt Test runs a test slot once for each row of the slot with the same name and _data at its end,
// so the two names must change together.
class ErrorDisplayTest : public QObject {
  Q_OBJECT

 private slots:
  // Together the rows pin one rule: the name is cut at its first dot, the first letter stays as it
  // is and the rest turns lower case. So TARVEX.EXE gives Tarvex, while tarvex.exe keeps its small
  // t.
  void applicationTitle_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "Tarvex"
                           << "Tarvex";
    QTest::newRow("extension") << "Tarvex.exe"
                               << "Tarvex";
    QTest::newRow("upper case") << "TARVEX.EXE"
                                << "Tarvex";
    QTest::newRow("lower case") << "tarvex.exe"
                                << "tarvex";
    QTest::newRow("first dot") << "Tar.vex.exe"
                               << "Tar";
    QTest::newRow("only an extension") << ".exe"
                                       << "";
  }
  void applicationTitle() {
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(executable), title);
  }

  // A full stop is added by the code of the last character: up to 46, the full stop itself, the
  // text stays as it is, and above that it gains one. Blank is 32, the closing parenthesis 41,
  // comma 44 and hyphen 45. An empty message stays empty.
  void errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("word") << "Stream write error"
                          << "Stream write error.";
    QTest::newRow("quote") << "'ab' is not a valid integer value"
                           << "'ab' is not a valid integer value.";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "Cannot open file "
                           << "Cannot open file ";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("hyphen") << "a-"
                            << "a-";
    QTest::newRow("parenthesis") << "(a)"
                                 << "(a)";
    // The first code past the full stop, so this row and the one named "full stop" hold both sides
    // of the bound.
    QTest::newRow("slash, code 47") << "a/"
                                    << "a/.";
    QTest::newRow("Cyrillic") << "Нет файла"
                              << "Нет файла.";
  }
  void errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(ErrorBoxText(message), text);
  }

  void messageTextIsUtf8WhenValidAndWindows1251Otherwise() {
    QCOMPARE(MessageText("Cannot open file /tmp/\xd0\xa4\xd0\xb8\xd0\xbb\xd1\x8c\xd0\xbc.srt"),
             QStringLiteral("Cannot open file /tmp/Фильм.srt"));
    // In UTF-8 the byte D4 opens a pair whose second byte must lie in 80 to BF. E8 does not, so
    // the message is read as Windows-1251.
    QCOMPARE(MessageText("'\xd4\xe8' is not a valid integer value"),
             QStringLiteral("'Фи' is not a valid integer value"));
    // A8 can only continue a UTF-8 sequence, never begin one, so this too is invalid as UTF-8.
    QCOMPARE(MessageText("\xa8\xb8\xb9\x96"), QStringLiteral("Ёё№–"));
  }

  void handlerErrorsAreShownInAStopBoxAndTheProgramGoesOn() {
    QString shown_text;
    QString shown_title;
    QMessageBox::Icon shown_icon = QMessageBox::NoIcon;
    // Set up before RunHandler is called, because the modal box holds that call until its button
    // is clicked. What the box showed is copied out here and compared once it has closed.
    const auto watch = testing_support::OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      shown_text = box->text();
      shown_title = box->windowTitle();
      shown_icon = box->icon();
      QCOMPARE(box->buttons().size(), 1);
      // A close box only: no minimise or maximise box.
      const Qt::WindowFlags flags = box->windowFlags();
      QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
      QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
      QVERIFY(flags & Qt::WindowCloseButtonHint);
      box->button(QMessageBox::Ok)->click();
    });
    RunHandler([] { throw std::runtime_error("Stream write error"); });
    QCOMPARE(shown_text, QStringLiteral("Stream write error."));
    QCOMPARE(shown_title, QStringLiteral("tarvex_error_display_test"));
    QCOMPARE(shown_icon, QMessageBox::Critical);
    // The program goes on: the event loop still delivers what comes after the error.
    bool delivered = false;
    // A zero timer fires only when the event loop turns, which QTRY_VERIFY makes it do while it
    // waits.
    QTimer::singleShot(0, [&delivered] { delivered = true; });
    QTRY_VERIFY(delivered);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void anErrorThatEscapesAnEventIsShownByTheApplication() {
    QString shown_text;
    const auto watch = testing_support::OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      shown_text = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    Throwing receiver;
    QEvent event(QEvent::User);
    // sendEvent delivers at once, so the box opens and is closed within this call. The event that
    // threw counts as not handled, hence false.
    QCOMPARE(QCoreApplication::sendEvent(&receiver, &event), false);
    QCOMPARE(shown_text, QStringLiteral("Cannot create file /x.srt."));
  }
};

}  // namespace tarvex

TARVEX_QTEST_MAIN(tarvex::ErrorDisplayTest)
#include "error_display_test.moc"
