#include "ui/application.h"

#include <QFont>
#include <stdexcept>

#include "ui/error_display.h"

namespace tarvex {

TarvexApplication::TarvexApplication(int& argc, char** argv) : QApplication(argc, argv) {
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

}  // namespace tarvex
