// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/application.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

int main(int argc, char* argv[]) {
  tarvex::TarvexApplication application(argc, argv);
  tarvex::TForm1 form1;
  tarvex::TForm2 form2;
  form1.show();
  return application.exec();
}
