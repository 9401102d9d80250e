// SPDX-License-Identifier: GPL-3.0-or-later
#include <QMap>
#include <QTest>

#include "tests/ui/ui_test_support.h"
#include "ui/application.h"

namespace tarvex {

// Whether the program tells the user that there is no display, by the environment it is given.
class NoDisplayTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row holds the three variables and whether a message is due. Values are streamed in the
  // order the columns are added, and missingDisplay() fetches them by these names and types, so a
  // change here must be made there too.
  void missingDisplay_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland_display");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("told");
    // Splitting an empty platform list yields one empty name, which matches no known platform, so
    // the two display variables decide.
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << "" << true;
    QTest::newRow("X display") << ":0"
                               << ""
                               << "" << false;
    QTest::newRow("forwarded over SSH") << "localhost:10.0"
                                        << ""
                                        << "" << false;
    QTest::newRow("Wayland display") << ""
                                     << "wayland-0"
                                     << "" << false;
    // "xcb" does not settle the matter by itself; DISPLAY being ":1" is what keeps the message
    // away.
    QTest::newRow("both") << ":1"
                          << "wayland-1"
                          << "xcb" << false;
    QTest::newRow("offscreen") << ""
                               << ""
                               << "offscreen" << false;
    // Only the part before the first colon is compared, here "offscreen".
    QTest::newRow("offscreen with options") << ""
                                            << ""
                                            << "offscreen:fontengine=freetype" << false;
    QTest::newRow("minimal") << ""
                             << ""
                             << "minimal" << false;
    QTest::newRow("VNC") << ""
                         << ""
                         << "vnc:size=800x600" << false;
    QTest::newRow("frame buffer") << ""
                                  << ""
                                  << "linuxfb" << false;
    QTest::newRow("EGL full screen") << ""
                                     << ""
                                     << "eglfs" << false;
    QTest::newRow("Wayland, its socket found by itself") << ""
                                                         << ""
                                                         << "wayland" << false;
    // Unlike "wayland" above, "xcb" is not among the platforms left to Qt, so the empty DISPLAY
    // counts.
    QTest::newRow("X without a display") << ""
                                         << ""
                                         << "xcb" << true;
    // The list is split at the semicolon: "xcb" matches nothing, then "offscreen" does, and one
    // match is enough.
    QTest::newRow("a list, one without a display") << ""
                                                   << ""
                                                   << "xcb;offscreen" << false;
    // Names are compared whole; a prefix comparison would take this for "offscreen" and give no
    // message.
    QTest::newRow("a name that is none of them") << ""
                                                 << ""
                                                 << "offscreenish" << true;
  }
  void missingDisplay() {
    QFETCH(QString, display);
    QFETCH(QString, wayland_display);
    QFETCH(QString, platform);
    QFETCH(bool, told);
    // The variables come from this map and not from the process, so the result does not depend on
    // the machine running the test.
    const QMap<QByteArray, QByteArray> environment = {{"DISPLAY", display.toUtf8()},
                                                      {"WAYLAND_DISPLAY", wayland_display.toUtf8()},
                                                      {"QT_QPA_PLATFORM", platform.toUtf8()}};
    const QString message =
        MissingDisplayMessage([&](const char* name) { return environment.value(name); });
    QCOMPARE(!message.isEmpty(), told);
  }

  // What the user is told: that there is no display, and what to do instead.
  void message() {
    // Every variable reads as empty, as in the "nothing set" row, so the full message comes back.
    const QString message = MissingDisplayMessage([](const char*) { return QByteArray(); });
    QVERIFY(message.startsWith(QStringLiteral("Tarvex: there is no display")));
    QVERIFY(message.contains(QStringLiteral("DISPLAY")));
    // Only key fragments of the advice are checked, which leaves the wording between them free to
    // change.
    QVERIFY(message.contains(QStringLiteral("ssh -X")));
    QVERIFY(message.contains(QStringLiteral("xvfb-run")));
    QVERIFY(message.contains(QStringLiteral("tarvex-shift")));
    QVERIFY(message.endsWith(QLatin1Char('\n')));
  }
};

}  // namespace tarvex

// The application object is built before any test runs, so the test program itself needs a
// platform that Qt can start, whatever the rows say.
TARVEX_QTEST_MAIN(tarvex::NoDisplayTest)
#include "no_display_test.moc"
