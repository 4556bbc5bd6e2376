#pragma once

#include "platform/runtime/FailureGuard.h"
#include "shell/ErrorDialogs.h"
#include "shell/Menu.h"

#include <QCursor>
#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kelvara {

class HeldKeys;

// The application object: start-up, the documents handed to the program, the quit
// sequence, the close step that writes the settings back, and the report of failures that
// no handler caught. There is one, made before the event loop starts.
class app : public QObject, public MenuHandler {
    Q_OBJECT
public:
    app();
    ~app() override;
    // The one application object, or none before it is made.
    static app* instance();

    QCursor cur1;     // cursor 1003: the contextual-menu cursor
    QCursor handUp;   // cursor 1001: an open hand
    QCursor handDown; // cursor 1002: a closed hand
    bool appInited = false;  // the open step has finished
    QStringList filesToOpen; // documents handed over and not yet handled, in arrival order
    bool activated = false;  // the program is the front application

    // Opens a picture file for viewing; no file asks for one. True when it was handed on.
    bool OpenImage(const QString& file);
    // Opens a picture file for export; no file asks for one.
    bool ConvertImage(const QString& file);

    // The open step: settings, mark pictures, splash, browser, then the queued documents.
    void Open();
    // A file or folder handed to the program (command line, a later launch).
    void OpenDocument(const QString& item);
    // Documents handed over by a later launch: they join the queue, which is worked off from
    // the event loop once no dialog waits, one after the other, also while an earlier item
    // still waits in a nested loop (its sheet).
    void queueDocuments(const QStringList& items);
    // The close step: every setting into the preferences file, which is then rewritten.
    void Close();
    // Failures that no handler caught.
    void UnhandledException(FailureKind kind);

    // The quit sequence: every window is asked to close (viewers first, and one may refuse),
    // then the close step runs and the program ends. Answers false when a window refused, and
    // when work behind a sheet is under way: the quit then comes once it has ended.
    bool Quit();

    // The application-wide menu commands.
    bool handlesMenuItem(const QString& name) const override;
    void EnableMenuItems() override;
    void MenuAction(const QString& name, int index) override;
    void AppleAboutKelvara_Action();
    void ApplePreferences_Action();
    void FileConvertImage_Action();
    void WindowBrowser_Action();
    void WindowItem_Action(int index);
    void FileOpen_Action();

    // What ends the program once the close step has run (tests replace it).
    void setExitHandler(std::function<void()> handler) { exit_ = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadCursors();
    void readSettings();
    void workOffQueue();
    void handleDocument(const QString& item);
    void quitWhenNoMainWindow();

    // Joins the items to the queue; a new hand-over is an action of its own, with its own
    // reports, otherwise they go with the last one.
    void enqueue(const QStringList& items, bool newHandOver);

    bool quitting_ = false;
    bool quitAfterWork_ = false;
    QStringList waitingForWork_; // the menu commands that open a dialog once the work has ended
    // The hand-over of each item of filesToOpen, in the same order: the errors it has shown.
    // An item's entry leaves with it.
    std::deque<globals::OneReportEach::Shown> handOverOf_;
    UnhandledFailureHandler previousHandler_;
    std::function<void()> exit_;
    std::unique_ptr<HeldKeys> heldKeys_;
};

} // namespace kelvara
