// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtGlobal>
#include <cstdio>

#include "core/interruption.h"
#include "ui/application.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

int main(int argc, char* argv[]) {
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
  // Said before Qt starts: Qt without a display aborts, and blames the installation.
  if (const QString missing =
          tarvex::MissingDisplayMessage([](const char* name) { return qgetenv(name); });
      !missing.isEmpty()) {
    std::fputs(missing.toLocal8Bit().constData(), stderr);
    return 1;
  }
#endif
  // Ended by the system (a logout, a kill), the program still never leaves a file half saved.
  tarvex::HandleInterruptions();
  tarvex::TarvexApplication application(argc, argv);
  tarvex::TForm1 form1;
  tarvex::TForm2 form2(&form1);  // owned by the main window: no taskbar entry of its own
  if (const QString file = tarvex::FileToOpen(argc, argv); !file.isEmpty()) form1.ChooseFile(file);
  form1.show();
  if (const QStringList files = tarvex::FilesToMatch(argc, argv); files.size() == 2) {
    form1.MatchLater(files[0], files[1]);
  }
  return application.exec();
}
