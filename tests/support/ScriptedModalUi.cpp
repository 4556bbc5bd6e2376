/*
 * Records every modal question through ask, which also lets a test react before the answer, then
 * answers it from the front of a queue for its kind. An empty queue adds one to unscripted and
 * gives a cancel-like reply. Open, save and folder choosers all draw on one file queue, and page
 * setup and print dialogs share another, so those answers must be queued in the order the code
 * asks.
 */
#include "tests/support/ScriptedModalUi.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

namespace kelvara::test {

ScriptedModalUi::ScriptedModalUi()
{
    setModalUi(this);
}

ScriptedModalUi::~ScriptedModalUi()
{
    setModalUi(nullptr);
}

int ScriptedModalUi::count(const QString& kind) const
{
    return int(std::count_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.kind == kind; }));
}

// Records the request and reports success; nothing is actually opened or started.
bool ScriptedModalUi::openUrl(const QUrl& url)
{
    openedUrls.push_back(url);
    return true;
}

bool ScriptedModalUi::startProgram(const QString& program, const QStringList& arguments)
{
    startedPrograms.push_back(QStringList{program} + arguments);
    return true;
}

bool ScriptedModalUi::showItemsInFileManager(const QStringList& paths)
{
    shownInFileManager.push_back(paths);
    return true;
}

QAction* ScriptedModalUi::popUpMenu(QMenu& menu, const QPoint&)
{
    QStringList rows;
    for (QAction* row : menu.actions())
        rows << (row->isSeparator() ? QStringLiteral("-") : row->text());
    poppedMenus.push_back(rows);
    // With no menu answer queued, the menu closes without a choice and unscripted is not raised.
    if (menuAnswers.empty())
        return nullptr;
    const QString answer = menuAnswers.front();
    menuAnswers.pop_front();
    for (QAction* row : menu.actions()) {
        if (!row->isSeparator() && row->text() == answer) {
            // trigger() emits the action's signal, so the chosen row's handlers run before
            // popUpMenu returns, just as for a real choice.
            row->trigger();
            return row;
        }
    }
    // An answer that names no row is still used up.
    ++unscripted;
    return nullptr;
}

MessageButton ScriptedModalUi::doMessage(QWidget*, const MessageRequest& request)
{
    ask({QStringLiteral("message"), request.message, request.explanation});
    messages.push_back(request);
    if (whileMessageShown) {
        // Like a real modal dialog: the handler runs from the dialog's own event loop.
        QEventLoop dialogLoop;
        // The zero-delay timer runs the handler only once exec has started the nested loop, and
        // quitting from the handler ends exec.
        QTimer::singleShot(0, &dialogLoop, [&] {
            whileMessageShown(request);
            dialogLoop.quit();
        });
        dialogLoop.exec();
    }
    if (messageAnswers.empty()) {
        ++unscripted;
        // Unscripted: the reply is Cancel when the message offers a cancel button, otherwise its
        // action button.
        return request.cancelCaption.isEmpty() ? MessageButton::Action : MessageButton::Cancel;
    }
    const MessageButton answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

void ScriptedModalUi::ask(Asked what)
{
    asked.push_back(std::move(what));
    // whenAsked receives a reference into asked, and a later push_back may move that element.
    if (whenAsked)
        whenAsked(asked.back());
}

QString ScriptedModalUi::nextFile()
{
    if (fileAnswers.empty()) {
        ++unscripted;
        return QString();
    }
    QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

bool ScriptedModalUi::nextPrint()
{
    if (printAnswers.empty()) {
        ++unscripted;
        return false;
    }
    const bool answer = printAnswers.front();
    printAnswers.pop_front();
    return answer;
}

QString ScriptedModalUi::doOpenFile(QWidget*, const QString& title, const QString& directory, const QString&)
{
    ask({QStringLiteral("openFile"), title, directory});
    return nextFile();
}

QString ScriptedModalUi::doSaveFile(QWidget*, const QString& title, const QString& proposedPath, const QString&,
                                    QString* selectedFilter)
{
    ask({QStringLiteral("saveFile"), title, proposedPath});
    // A filter answer is used up by every save chooser, even when the caller passes no
    // selectedFilter.
    if (!filterAnswers.empty()) {
        if (selectedFilter)
            *selectedFilter = filterAnswers.front();
        filterAnswers.pop_front();
    }
    return nextFile();
}

QString ScriptedModalUi::doChooseFolder(QWidget*, const QString& prompt, const QString& directory)
{
    ask({QStringLiteral("chooseFolder"), prompt, directory});
    return nextFile();
}

std::optional<QColor> ScriptedModalUi::doChooseColor(QWidget*, const QColor& initial, const QString& prompt)
{
    ask({QStringLiteral("chooseColor"), prompt, initial.name()});
    if (colorAnswers.empty()) {
        ++unscripted;
        return std::nullopt;
    }
    auto answer = colorAnswers.front();
    colorAnswers.pop_front();
    return answer;
}

bool ScriptedModalUi::doPageSetup(QWidget*, QPrinter&)
{
    ask({QStringLiteral("pageSetup"), QString(), QString()});
    return nextPrint();
}

bool ScriptedModalUi::doPrintDialog(QWidget*, QPrinter& printer)
{
    ask({QStringLiteral("printDialog"), QString(), QString()});
    const bool answer = nextPrint();
    if (answer && printerScript)
        printerScript(printer);
    return answer;
}

int ScriptedModalUi::doExecDialog(QDialog& dialog)
{
    ask({QStringLiteral("dialog"), dialog.objectName(), dialog.windowTitle()});
    if (dialogScripts.empty()) {
        ++unscripted;
        return QDialog::Rejected;
    }
    // The script is taken off the queue before it runs, so a dialog it opens in turn gets the next
    // script.
    auto script = std::move(dialogScripts.front());
    dialogScripts.pop_front();
    return script(dialog);
}

} // namespace kelvara::test
