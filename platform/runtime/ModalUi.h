#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QPrinter;
class QTimer;
class QWidget;

namespace kelvara {

enum class MessageIcon { Note, Caution, Stop };
enum class MessageButton { Action, Cancel, Alternate };

struct MessageRequest {
    MessageIcon icon = MessageIcon::Caution;
    QString message;
    QString explanation;
    QString actionCaption = QStringLiteral("OK");
    QString cancelCaption;    // empty: no cancel button
    QString alternateCaption; // empty: no alternate button
};

// The one way to anything that waits for the user or leaves the program: message dialogs
// and questions, file and folder choosers, the colour picker, print dialogs, the program's
// own modal dialogs, the beep, and hand-offs to other programs. Tests install a scripted
// implementation so that no test ever blocks on a window.
//
// Each call that waits for the user returns through leaveIfCancelled(): a cooperative
// thread whose window was closed meanwhile leaves its body instead of carrying on.
class ModalUi {
public:
    ModalUi();
    virtual ~ModalUi();

    MessageButton message(QWidget* parent, const MessageRequest& request);
    // Choosers answer an absolute path, or an empty text when the user cancelled.
    QString openFile(QWidget* parent, const QString& title, const QString& directory,
                     const QString& filter = QString());
    // `selectedFilter`, when given, names the filter entry shown first and receives the one the
    // user chose (the file type picked in the dialog).
    QString saveFile(QWidget* parent, const QString& title, const QString& proposedPath,
                     const QString& filter = QString(), QString* selectedFilter = nullptr);
    QString chooseFolder(QWidget* parent, const QString& prompt, const QString& directory = QString());
    std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial, const QString& prompt = QString());
    bool pageSetup(QWidget* parent, QPrinter& printer);
    bool printDialog(QWidget* parent, QPrinter& printer);
    // Runs one of the program's own modal dialogs; answers QDialog::Accepted or Rejected.
    int execDialog(QDialog& dialog);

    virtual void beep() = 0;
    virtual bool openUrl(const QUrl& url) = 0;
    // Starts a program with arguments, never through a shell.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
    // Shows the items selected in the desktop's file manager.
    virtual bool showItemsInFileManager(const QStringList& paths) = 0;
    // Pops a contextual menu up at a screen point; answers the chosen row (its triggered signal
    // has been sent), or none.
    virtual QAction* popUpMenu(QMenu& menu, const QPoint& at);

    // Whether a dialog, question or chooser of this service waits for the user: its loop
    // runs, and whatever runs meanwhile runs inside it.
    bool modalUp() const { return !waiting_.empty(); }
    // Whether one waits for the user on `window` (its parent's window, or a dialog's own).
    bool modalUpOn(const QWidget* window) const;
    // Runs `action` from the event loop once no dialog of this service waits for the user;
    // it is dropped when `context` goes first. A callback that may run inside another dialog's
    // loop opens its own dialog through this, never nested in that one. With a `key`, an action
    // of the same context and key that still waits is not queued a second time.
    void whenNoModal(QObject* context, std::function<void()> action, const void* key = nullptr);

protected:
    virtual MessageButton doMessage(QWidget* parent, const MessageRequest& request) = 0;
    virtual QString doOpenFile(QWidget* parent, const QString& title, const QString& directory,
                               const QString& filter) = 0;
    virtual QString doSaveFile(QWidget* parent, const QString& title, const QString& proposedPath,
                               const QString& filter, QString* selectedFilter) = 0;
    virtual QString doChooseFolder(QWidget* parent, const QString& prompt, const QString& directory) = 0;
    virtual std::optional<QColor> doChooseColor(QWidget* parent, const QColor& initial, const QString& prompt) = 0;
    virtual bool doPageSetup(QWidget* parent, QPrinter& printer) = 0;
    virtual bool doPrintDialog(QWidget* parent, QPrinter& printer) = 0;
    virtual int doExecDialog(QDialog& dialog) = 0;

private:
    class Waiting;
    void modalEnded();
    void runDeferred();

    struct Deferred {
        QPointer<QObject> context;
        std::function<void()> action;
        const void* key = nullptr;
    };

    // Each dialog up, with the window it waits on; each leaves by itself, in whatever order.
    std::vector<const Waiting*> waiting_;
    std::vector<Deferred> deferred_;
    std::unique_ptr<QTimer> flush_; // runs the deferred actions from the event loop
};

// The real dialogs and services of the desktop.
class QtModalUi : public ModalUi {
public:
    void beep() override;
    bool openUrl(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;
    bool showItemsInFileManager(const QStringList& paths) override;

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
};

ModalUi& modalUi();
// Installs an implementation (none restores the real one); the caller keeps ownership.
void setModalUi(ModalUi* ui);

} // namespace kelvara
