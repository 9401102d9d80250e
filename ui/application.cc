// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/application.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>
#include <stdexcept>

#ifdef Q_OS_WIN
#include "core/windows_api.h"
// After windows.h, which it builds on.
#include <shellapi.h>
#endif

#include "ui/error_display.h"

namespace tarvex {
namespace {

// What Qt sees of the command line: the program's name, nothing after it. Qt keeps a reference.
int program_name_only = 1;

// A folder that can never exist: a settings file in it can be neither read nor written. (On
// Windows, settings go to the registry, which the file dialog is kept from: see unit1.cc.)
const QString kNoSettingsFolder = QStringLiteral("/dev/null/no-settings");

// The program stores nothing, but Qt's file dialog saves its state when it goes.
void GiveSettingsNoPlace() {
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, kNoSettingsFolder);
  }
}

// Qt's platforms that draw to no display server (into memory, to a VNC client, straight to the
// screen's own device), and Wayland's, which finds the compositor's socket in XDG_RUNTIME_DIR by
// itself where WAYLAND_DISPLAY is not set: the program leaves those to Qt.
constexpr const char* kPlatformsNeedingNoVariable[] = {"offscreen",    "minimal", "minimalegl",
                                                       "vnc",          "linuxfb", "eglfs",
                                                       "vkkhrdisplay", "wayland", "wayland-egl"};

}  // namespace

QString MissingDisplayMessage(const std::function<QByteArray(const char*)>& variable) {
  // QT_QPA_PLATFORM is a list of platforms to try in turn, each perhaps with options after a
  // colon ("offscreen:fontengine=freetype"); one that needs none of the variables is enough.
  for (const QByteArray& platform : variable("QT_QPA_PLATFORM").split(';')) {
    const QByteArray name = platform.split(':').front().trimmed();
    for (const char* left_to_qt : kPlatformsNeedingNoVariable) {
      if (name == left_to_qt) return {};
    }
  }
  if (!variable("DISPLAY").isEmpty() || !variable("WAYLAND_DISPLAY").isEmpty()) return {};
  return QStringLiteral(
      "Tarvex: there is no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is "
      "set.\n"
      "Start it on a desktop, connect with \"ssh -X\" so that the window comes up on yours, or "
      "run it on a virtual display with \"xvfb-run -a Tarvex\". tarvex-shift shifts and "
      "matches subtitles from the shell, with no display.\n");
}

QString FileToOpen(int argc, char** argv) {
  QString named;
#ifdef Q_OS_WIN
  // The wide command line: the narrow one cannot hold every file name.
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide != nullptr && count == 2) named = QString::fromWCharArray(wide[1]);
  ::LocalFree(wide);
#else
  if (argc == 2) named = QFile::decodeName(argv[1]);
#endif
  const QFileInfo file(named);
  return !named.isEmpty() && file.isFile() ? file.absoluteFilePath() : QString();
}

QStringList FilesToMatch(int argc, char** argv) {
  QStringList named;
#ifdef Q_OS_WIN
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide != nullptr && count == 3) {
    named = {QString::fromWCharArray(wide[1]), QString::fromWCharArray(wide[2])};
  }
  ::LocalFree(wide);
#else
  if (argc == 3) named = {QFile::decodeName(argv[1]), QFile::decodeName(argv[2])};
#endif
  if (named.size() != 2) return {};
  const QFileInfo first(named[0]);
  const QFileInfo second(named[1]);
  if (!first.isFile() || !second.isFile() || first == second) return {};
  return {first.absoluteFilePath(), second.absoluteFilePath()};
}

TarvexApplication::TarvexApplication(int& /*argc*/, char** argv)
    : QApplication(program_name_only, argv) {
  GiveSettingsNoPlace();
  QIcon icon;
  for (int size : {16, 32, 48, 256})
    icon.addFile(QStringLiteral(":/icons/tarvex-%1.png").arg(size), QSize(size, size));
  setWindowIcon(icon);
  InstallQtTranslations(QLocale::system());
  // The windows are laid out for "MS Sans Serif"; where it is missing, faces of the same
  // metrics keep the captions inside their controls.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                              QStringLiteral("Liberation Sans")});
}

bool TarvexApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
  return false;
}

bool InstallQtTranslations(const QLocale& locale) {
  // Where Qt is installed with its translations, they are beside it; the Windows program carries
  // its own inside.
  const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                             QStringLiteral(":/translations")};
  auto* translator = new QTranslator(QCoreApplication::instance());
  for (const QString& folder : folders) {
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
      return QCoreApplication::installTranslator(translator);
  }
  delete translator;
  return false;
}

}  // namespace tarvex
