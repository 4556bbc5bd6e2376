#pragma once

#include "platform/pictures/StoredPixels.h"
#include "platform/runtime/CoThread.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <utility>

class QWidget;

namespace kelvara {

// What writing a copy does to the file its picture was read from.
enum class OriginalFile {
    Kept,     // the copy goes elsewhere, and the file keeps what it holds
    Replaced, // the copy goes over the file as it was read
    Gone,     // the copy goes elsewhere, or to a name that reaches nothing, and another program
              // removed the file or wrote into it since it was read
    Changed,  // the copy goes over what another program has put at the file's name, or
              // written into the file, since it was read
};

} // namespace kelvara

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
// The files a run could not read as pictures, said once at its end: how many, and their
// names (the first few of a long list).
void showUnreadPictures(const QStringList& files);
// The error of a destination folder that takes no new file: 13, or 22 when it is no longer
// there, which no unlocking would mend.
void showUnwritableFolder(const QString& folder);

// The errors of one action over many items (a hand-over of many files, many pictures opened
// at once): while one lives, each error its action meets shows the first time only, however
// many items meet it. The scope covers what its own frame calls; events handled in a nested
// loop meanwhile (a turn, another dialog, a coroutine resumed) are other actions and report
// for themselves. Scopes may end in any order.
class OneReportEach {
public:
    // The errors an action has shown; an action may be worked off in several scopes.
    using Shown = std::shared_ptr<std::set<int>>;

    // An action of its own, or part of the one whose scope is open at this same place.
    OneReportEach();
    // Goes on with an action begun in an earlier scope (the items of one hand-over).
    explicit OneReportEach(Shown action);
    ~OneReportEach();
    OneReportEach(const OneReportEach&) = delete;
    OneReportEach& operator=(const OneReportEach&) = delete;

    // A fresh action, for a scope to take up later.
    static Shown newAction() { return std::make_shared<std::set<int>>(); }

private:
    friend void showError(int code);
    Shown shown_;
    RunPlace place_;
};

// For work that fails later, in a callback that may run inside another dialog's loop (a
// folder listing that lands): answers the report of error `code` that all work asked before
// the event loop next runs shares (the work of one user action). Its first call shows the
// error once no dialog waits for the user; later calls do nothing.
std::function<void()> reportOncePerAction(int code);

// Questions with "Yes" and Cancel; true only when the user chose "Yes".
bool askToDelete();
bool askToMove(const QString& what, const QString& where);
bool askToPrint();
// Before a copy of a picture file is written that will not keep all the file holds: `byFormat`,
// what the chosen format cannot hold (transparency, more than 8 bits a channel, inks, a JPEG's
// own segments); `byChange`, what the copy loses because its picture is not the file's pixel
// grid (turned, flipped, cut or resized: a JPEG's own segments). A JPEG's segments that no copy
// carries (damaged, or past the size bound) are said in either. The user chooses whether to go
// on. `original`: what the write does to the file the picture was read from (told as it is).
// `bySourceChange`: what the file held when it was opened that can no longer be read from it
// (another program changed it since), which the picture on show lacks (transparency, 16 bits a
// channel).
bool askToSaveWithout(const StoredPixels& byFormat, const StoredPixels& byChange = {},
                      OriginalFile original = OriginalFile::Kept, const StoredPixels& bySourceChange = {});
// Before a save replaces what another program has put at its file's name, or written into the
// file, since the picture was read (when nothing else is asked about).
bool askToReplaceChanged();
// Before files are written in formats that cannot carry the profile chosen for them: each
// pair names a format (as its menu says) and the profile. Such files get sRGB colours.
bool askToSaveWithoutProfile(const QList<std::pair<QString, QString>>& formatsAndProfiles);

} // namespace kelvara::globals
