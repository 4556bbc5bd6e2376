#pragma once

#include "platform/runtime/ModalUi.h"

#include <QDialog>

#include <deque>
#include <functional>

namespace kelvara::test {

// A ModalUi that answers from scripts and records what was asked. An unscripted question
// is answered as if the user cancelled and is counted in `unscripted`, so a test that
// forgets to script a dialog fails on its assertions instead of blocking.
//
// Installs itself for its lifetime.
class ScriptedModalUi : public ModalUi {
public:
    struct Asked {
        QString kind; // "message", "openFile", "saveFile", "chooseFolder", "chooseColor",
                      // "pageSetup", "printDialog", "dialog"
        QString text; // the message, title or prompt; the dialog's object name
        QString detail; // the explanation, proposed path or directory
    };

    ScriptedModalUi();
    ~ScriptedModalUi() override;

    std::deque<MessageButton> messageAnswers;
    std::deque<QString> fileAnswers; // for openFile, saveFile and chooseFolder alike
    // The filter entry (file type) chosen in each save chooser, in order; when none is
    // scripted the entry the caller proposed stays chosen.
    std::deque<QString> filterAnswers;
    std::deque<std::optional<QColor>> colorAnswers;
    std::deque<bool> printAnswers; // pageSetup and printDialog
    // Runs on the printer of each accepted print dialog (to print into a PDF file).
    std::function<void(QPrinter&)> printerScript;
    // Each script may work the dialog's controls; it answers the dialog's result.
    std::deque<std::function<int(QDialog&)>> dialogScripts;
    // Called while a message is "up", before it is answered (a handler inside the dialog).
    std::function<void(const MessageRequest&)> whileMessageShown;

    std::vector<Asked> asked;
    // Called as each dialog, question or chooser is asked, before it is answered.
    std::function<void(const Asked&)> whenAsked;
    std::vector<MessageRequest> messages; // every message request in full
    int unscripted = 0;
    int beeps = 0;
    std::vector<QUrl> openedUrls;
    std::vector<QStringList> startedPrograms; // program first, then its arguments
    std::vector<QStringList> shownInFileManager;
    // The rows of each contextual menu popped up (separators as "-"), and the row chosen in
    // each, by its text; none scripted closes the menu without a choice.
    std::vector<QStringList> poppedMenus;
    std::deque<QString> menuAnswers;

    int count(const QString& kind) const;

    void beep() override { ++beeps; }
    bool openUrl(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;
    bool showItemsInFileManager(const QStringList& paths) override;
    QAction* popUpMenu(QMenu& menu, const QPoint& at) override;

protected:
    MessageButton doMessage(QWidget* parent, const MessageRequest& request) override;
    QString doOpenFile(QWidget* parent, const QString& title, const QString& directory,
                       const QString& filter) override;
    QString doSaveFile(QWidget* parent, const QString& title, const QString& proposedPath,
                       const QString& filter, QString* selectedFilter) override;
    QString doChooseFolder(QWidget* parent, const QString& prompt, const QString& directory) override;
    std::optional<QColor> doChooseColor(QWidget* parent, const QColor& initial, const QString& prompt) override;
    bool doPageSetup(QWidget* parent, QPrinter& printer) override;
    bool doPrintDialog(QWidget* parent, QPrinter& printer) override;
    int doExecDialog(QDialog& dialog) override;

private:
    void ask(Asked what);
    QString nextFile();
    bool nextPrint();
};

} // namespace kelvara::test
