// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_APPLICATION_H_
#define TARVEX_UI_APPLICATION_H_

#include <QApplication>
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <functional>

namespace tarvex {

// The application object. Handlers show their own errors (RunHandler); anything that still
// escapes an event is caught here, shown by the default error display, and the program goes on.
//
// The program has no command-line options (one file may be named) and keeps no settings: Qt is
// handed the program's name alone, so that none of its own options take effect, and Qt's settings
// store is given no place, so that its file dialog remembers nothing from one start to the next.
class TarvexApplication : public QApplication {
  Q_OBJECT

 public:
  TarvexApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// The file that the program's one argument names, as Explorer's "Open with" and a file dropped
// onto the program's icon give it: its full path, or empty for any other command line. Every
// other argument is ignored, Qt's own options among them.
QString FileToOpen(int argc, char** argv);

// Where the windows cannot be shown, what to tell the user before Qt is started: on Linux and
// the like, Qt without a display to connect to ends the program with advice to reinstall it,
// which is never the remedy. Empty where a display is named (DISPLAY, WAYLAND_DISPLAY) or Qt is
// asked for a platform that needs neither (QT_QPA_PLATFORM=offscreen and the like, or wayland,
// which finds its socket by itself). `variable` reads the environment; on Windows, which always
// has a screen, main does not ask.
QString MissingDisplayMessage(const std::function<QByteArray(const char*)>& variable);
// The two different files that the program's two arguments name, as Explorer gives a film and
// its subtitle file dropped together onto the program's icon or opened with it: their full
// paths, or none for any other command line.
QStringList FilesToMatch(int argc, char** argv);

// Loads Qt's own translations for `locale`, so that the file dialog's buttons and labels and the
// error box's button speak the user's language. Returns whether there were any.
bool InstallQtTranslations(const QLocale& locale);

}  // namespace tarvex

#endif  // TARVEX_UI_APPLICATION_H_
