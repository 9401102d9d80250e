#ifndef TARVEX_UI_APPLICATION_H_
#define TARVEX_UI_APPLICATION_H_

#include <QApplication>

namespace tarvex {

// The application object. Handlers show their own errors (RunHandler); anything that still
// escapes an event is caught here, shown by the default error display, and the program goes on.
class TarvexApplication : public QApplication {
  Q_OBJECT

 public:
  TarvexApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tarvex

#endif  // TARVEX_UI_APPLICATION_H_
