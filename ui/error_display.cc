// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_display.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMessageBox>
#include <QShortcut>
#include <QStringDecoder>
#include <array>

#ifdef Q_OS_WIN
#include "core/windows_api.h"
#endif

namespace tarvex {
namespace {

constexpr char16_t kFullStopCode = u'.';

// Windows-1251 bytes 0x80-0xBF as Unicode (0xC0-0xFF are А..я in order); 0x98, unassigned, shows as
// the replacement character.
constexpr std::array<char16_t, 64> kWindows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

char16_t Windows1251ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return static_cast<char16_t>(0x0410 + (byte - 0xC0));  // А..я in order
  return kWindows1251High[byte - 0x80];
}

// The box as plain text, laid out as the message boxes of the program's home platform copy
// themselves.
QString BoxAsText(const QMessageBox& box) {
  const QString rule = QStringLiteral("---------------------------\n");
  return rule + box.windowTitle() + u'\n' + rule + box.text() + u'\n' + rule +
         box.button(QMessageBox::Ok)->text().remove(u'&') + u'\n' + rule;
}

void SoundTheErrorSound() {
#ifdef Q_OS_WIN
  ::MessageBeep(MB_ICONHAND);
#else
  QApplication::beep();
#endif
}

}  // namespace

QString ApplicationTitle(const QString& executable_file_name) {
  const QString stem = executable_file_name.section(u'.', 0, 0);
  if (stem.isEmpty()) return stem;
  return stem.left(1) + stem.mid(1).toLower();
}

QString ErrorBoxText(const QString& message) {
  if (message.isEmpty() || message.back().unicode() <= kFullStopCode) return message;
  return message + u'.';
}

QString MessageText(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  QString cyrillic;
  cyrillic.reserve(static_cast<qsizetype>(bytes.size()));
  for (char byte : bytes)
    cyrillic.append(QChar(Windows1251ToUnicode(static_cast<unsigned char>(byte))));
  return cyrillic;
}

namespace {

// A modal box titled with the application's title, one OK button and a close box; Ctrl+C copies
// it, so that a message can be passed on word for word.
void ShowBox(QMessageBox::Icon icon, const QString& name, const QString& text) {
  const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  QMessageBox box(icon, ApplicationTitle(executable), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(name);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlags(kErrorBoxFlags);
  const QShortcut copy(QKeySequence::Copy, &box);
  QObject::connect(&copy, &QShortcut::activated, &box,
                   [&box] { QGuiApplication::clipboard()->setText(BoxAsText(box)); });
  box.exec();
}

}  // namespace

void ShowException(const std::exception& error) {
  // An error box sounds the system's error sound as it comes up.
  SoundTheErrorSound();
  ShowBox(QMessageBox::Critical, QStringLiteral("ErrorBox"),
          ErrorBoxText(MessageText(error.what())));
}

void ShowNotice(const QString& text) {
  ShowBox(QMessageBox::Information, QStringLiteral("NoticeBox"), text);
}

}  // namespace tarvex
