// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_UI_ERROR_DISPLAY_H_
#define TARVEX_UI_ERROR_DISPLAY_H_

#include <QString>
#include <exception>
#include <string_view>

namespace tarvex {

// The application's title, which the program never sets: the executable's file name up to its
// first dot, its first character as it is and the rest in lower case ("TARVEX.EXE" -> "Tarvex").
QString ApplicationTitle(const QString& executable_file_name);

// The text of an error box: the message, with a full stop appended unless the message is empty
// or its last character's code is 46 or lower (a full stop, blank, comma, hyphen, parenthesis).
QString ErrorBoxText(const QString& message);

// An error message's bytes as text: UTF-8 where they are valid UTF-8, otherwise the Windows-1251
// characters they are in the subtitle files the program is made for.
QString MessageText(std::string_view bytes);

// The application's default error display: a modal box with the stop icon and one OK button,
// titled with ApplicationTitle(); the program goes on afterwards.
void ShowException(const std::exception& error);

// A box like the error display's, with the information icon: what the program did of its own
// accord before the user's run (a file's old text put back after a rewrite of it was cut short).
void ShowNotice(const QString& text);

// The error box's title bar: its title and a close box, no minimise or maximise box.
inline constexpr Qt::WindowFlags kErrorBoxFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Runs a click handler and hands anything it raises to ShowException, so that no exception
// travels through Qt's own code. False when it raised, once its box is closed.
template <typename Handler>
bool RunHandler(Handler&& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    ShowException(error);
    return false;
  }
}

}  // namespace tarvex

#endif  // TARVEX_UI_ERROR_DISPLAY_H_
