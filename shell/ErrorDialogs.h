#pragma once

#include <QString>

class QWidget;

// The numbered error dialogs and the questions. Each shows one modal caution dialog
// through the modal-UI service; texts are shown as plain text, exactly as given.
namespace kelvara::globals {

// The message and explanation of an error code; both empty for a code without texts.
struct ErrorText {
    QString message;
    QString explanation;
};
ErrorText errorText(int code);

// Shows the caution dialog of `code` with its one button "OK".
void showError(int code);

// Questions with "Yes" and Cancel; true only when the user chose "Yes".
bool askToDelete();
bool askToMove(const QString& what, const QString& where);
bool askToPrint();
// Before a picture decoded from a file with transparency or more than 8 bits a channel is
// written: the written file has neither, and the user chooses whether to go on.
bool askToSaveWithout(bool transparency, bool deepChannels);

} // namespace kelvara::globals
