/*
 * Each public dialog call runs its virtual do-step between a Waiting guard, which lists the dialog
 * in waiting_ for as long as it lives, and leaveIfCancelled(). When the last Waiting goes,
 * modalEnded() arms a zero-interval single-shot timer that runs the actions queued by
 * whenNoModal() one at a time, pausing again while one of them has a dialog up. QtModalUi supplies
 * the real Qt dialogs and desktop services, and modalUi() hands out either it or the
 * implementation installed with setModalUi().
 */
#include "platform/runtime/ModalUi.h"

#include <QMenu>

#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"

#include <algorithm>

#include <QApplication>
#include <QColorDialog>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace kelvara {

// Marks a dialog as waiting for the user for as long as it lives.
class ModalUi::Waiting {
public:
    // The top-level window is kept rather than the widget itself, so modalUpOn() matches any
    // widget of the same window against it.
    Waiting(ModalUi& ui, const QWidget* shownOn) : ui_(ui), window_(shownOn ? shownOn->window() : nullptr)
    {
        // A cooperative thread resumed from inside another dialog's loop would open its own
        // inside that one: it waits until that one has closed.
        while (ui_.modalUp() && turnSuspends())
            turn(50);
        // The entry is added only after the wait, so this dialog's own entry cannot keep the loop
        // above waiting.
        ui_.waiting_.push_back(this);
    }
    ~Waiting()
    {
        auto& waiting = ui_.waiting_;
        // Removal is by identity, so dialogs may close in any order; the constructor always pushed
        // this entry, so find never reaches end().
        waiting.erase(std::find(waiting.begin(), waiting.end(), this));
        // Called after the erase so that modalUp() sees only the dialogs still open; while any
        // remain, modalEnded() returns at once and the last one to close arms the flush.
        ui_.modalEnded();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    const QWidget* window() const { return window_; }

private:
    ModalUi& ui_;
    const QWidget* window_;
};

ModalUi::ModalUi() = default;
ModalUi::~ModalUi() = default;

bool ModalUi::modalUpOn(const QWidget* window) const
{
    // A null window answers false. Otherwise, a widget deep inside a window whose dialog is up
    // counts, because both sides compare top-level windows.
    return window && std::any_of(waiting_.begin(), waiting_.end(),
                                 [top = window->window()](const Waiting* w) { return w->window() == top; });
}

void ModalUi::whenNoModal(QObject* context, std::function<void()> action, const void* key)
{
    // Those whose window has gone are dropped now, not when the last dialog closes.
    std::erase_if(deferred_, [](const Deferred& d) { return !d.context; });
    // Deduplication needs both a key and the same context: two calls with key K for one context
    // while a dialog is up queue a single action, while the same K for another context queues a
    // second.
    const bool waits = key && std::any_of(deferred_.begin(), deferred_.end(), [&](const Deferred& d) {
                           return d.key == key && d.context == context;
                       });
    if (!waits)
        deferred_.push_back({context, std::move(action), key});
    // Arms the flush only when no dialog is up; otherwise the last dialog to close does it.
    modalEnded();
}

void ModalUi::modalEnded()
{
    // Nothing is queued while a dialog is up; an empty queue needs no timer.
    if (modalUp() || deferred_.empty())
        return;
    // From the event loop, not from the dialog's caller, which still has its answer to act on.
    // A timer that is already due stays due: whatever is queued meanwhile goes in that run.
    if (!flush_) {
        // Made on first need and owned by this object, so the lambda's captured this lives exactly
        // as long as the timer.
        flush_ = std::make_unique<QTimer>();
        flush_->setSingleShot(true);
        flush_->setInterval(0);
        QObject::connect(flush_.get(), &QTimer::timeout, [this] { runDeferred(); });
    }
    if (!flush_->isActive())
        flush_->start();
}

void ModalUi::runDeferred()
{
    // Each may open a dialog of its own: the rest wait for that one to close. One that fails
    // leaves the others to run.
    while (!modalUp() && !deferred_.empty()) {
        // Taken off the queue before it runs, so an action that queues more, or starts another
        // flush, never sees itself again.
        const Deferred next = std::move(deferred_.front());
        deferred_.erase(deferred_.begin());
        // The context may have been destroyed after the action was queued; such an action is
        // skipped.
        if (next.context)
            guarded("deferred action", next.action);
    }
}

MessageButton ModalUi::message(QWidget* parent, const MessageRequest& request)
{
    // Declared first so the dialog counts as up until after leaveIfCancelled() has run; every call
    // below follows the same shape.
    const Waiting waiting(*this, parent);
    const MessageButton answer = doMessage(parent, request);
    leaveIfCancelled();
    return answer;
}

QString ModalUi::openFile(QWidget* parent, const QString& title, const QString& directory, const QString& filter)
{
    const Waiting waiting(*this, parent);
    QString answer = doOpenFile(parent, title, directory, filter);
    leaveIfCancelled();
    return answer;
}

QString ModalUi::saveFile(QWidget* parent, const QString& title, const QString& proposedPath, const QString& filter,
                          QString* selectedFilter)
{
    const Waiting waiting(*this, parent);
    QString answer = doSaveFile(parent, title, proposedPath, filter, selectedFilter);
    leaveIfCancelled();
    return answer;
}

QString ModalUi::chooseFolder(QWidget* parent, const QString& prompt, const QString& directory)
{
    const Waiting waiting(*this, parent);
    QString answer = doChooseFolder(parent, prompt, directory);
    leaveIfCancelled();
    return answer;
}

std::optional<QColor> ModalUi::chooseColor(QWidget* parent, const QColor& initial, const QString& prompt)
{
    const Waiting waiting(*this, parent);
    auto answer = doChooseColor(parent, initial, prompt);
    leaveIfCancelled();
    return answer;
}

bool ModalUi::pageSetup(QWidget* parent, QPrinter& printer)
{
    const Waiting waiting(*this, parent);
    const bool answer = doPageSetup(parent, printer);
    leaveIfCancelled();
    return answer;
}

bool ModalUi::printDialog(QWidget* parent, QPrinter& printer)
{
    const Waiting waiting(*this, parent);
    const bool answer = doPrintDialog(parent, printer);
    leaveIfCancelled();
    return answer;
}

int ModalUi::execDialog(QDialog& dialog)
{
    // A dialog without a parent waits on its own window, so modalUpOn() still finds it.
    const Waiting waiting(*this, dialog.parentWidget() ? dialog.parentWidget() : &dialog);
    const int answer = doExecDialog(dialog);
    leaveIfCancelled();
    return answer;
}

namespace {

QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Note:
        return QMessageBox::Information;
    case MessageIcon::Caution:
        return QMessageBox::Warning;
    case MessageIcon::Stop:
        return QMessageBox::Critical;
    }
    // Reached only for a value outside the enumerators.
    return QMessageBox::Warning;
}

} // namespace

MessageButton QtModalUi::doMessage(QWidget* parent, const MessageRequest& request)
{
    QMessageBox box(parent);
    box.setIcon(toQt(request.icon));
    box.setText(request.message);
    box.setInformativeText(request.explanation);
    // Texts may hold file names; none of them is markup. Qt 6.4 leaves the explanation's
    // label guessing, so it is set by hand.
    box.setTextFormat(Qt::PlainText);
    // Found by Qt's internal object name; if the lookup finds nothing, the label is simply left as
    // Qt made it.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* action = box.addButton(request.actionCaption, QMessageBox::AcceptRole);
    QPushButton* cancel = request.cancelCaption.isEmpty()
        ? nullptr
        : box.addButton(request.cancelCaption, QMessageBox::RejectRole);
    QPushButton* alternate = request.alternateCaption.isEmpty()
        ? nullptr
        : box.addButton(request.alternateCaption, QMessageBox::DestructiveRole);
    box.setDefaultButton(action);
    if (cancel)
        box.setEscapeButton(cancel);
    box.exec();
    // Alternate is checked first; its pointer is null when no caption was given, so a null
    // clickedButton() cannot match it.
    if (alternate && box.clickedButton() == alternate)
        return MessageButton::Alternate;
    if (box.clickedButton() == action)
        return MessageButton::Action;
    // Closing the box without a button answers Cancel when a cancel button exists, and Action when
    // the box offers no way to refuse.
    return cancel ? MessageButton::Cancel : MessageButton::Action;
}

QString QtModalUi::doOpenFile(QWidget* parent, const QString& title, const QString& directory, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, directory, filter);
}

QString QtModalUi::doSaveFile(QWidget* parent, const QString& title, const QString& proposedPath, const QString& filter,
                              QString* selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, title, proposedPath, filter, selectedFilter);
}

QString QtModalUi::doChooseFolder(QWidget* parent, const QString& prompt, const QString& directory)
{
    return QFileDialog::getExistingDirectory(parent, prompt, directory);
}

std::optional<QColor> QtModalUi::doChooseColor(QWidget* parent, const QColor& initial, const QString& prompt)
{
    const QColor chosen = QColorDialog::getColor(initial, parent, prompt);
    // QColorDialog answers an invalid colour on cancel, which becomes no value.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

bool QtModalUi::doPageSetup(QWidget* parent, QPrinter& printer)
{
    QPageSetupDialog dialog(&printer, parent);
    // Only Accepted counts; a rejected or closed dialog answers false.
    return dialog.exec() == QDialog::Accepted;
}

bool QtModalUi::doPrintDialog(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

int QtModalUi::doExecDialog(QDialog& dialog)
{
    return dialog.exec();
}

void QtModalUi::beep()
{
    QApplication::beep();
}

bool QtModalUi::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool QtModalUi::startProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

QAction* ModalUi::popUpMenu(QMenu& menu, const QPoint& at)
{
    // QMenu::exec answers the chosen action or null; this base version is shared by every
    // implementation that does not override it.
    return menu.exec(at);
}

bool QtModalUi::showItemsInFileManager(const QStringList& paths)
{
    // No bus call and no fallback for an empty list.
    if (paths.isEmpty())
        return false;
    QStringList uris;
    for (const QString& path : paths)
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // The empty string fills ShowItems' second argument, the startup id.
    call << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Blocks for up to 3000 ms; an error reply or a timeout falls through to the fallback, as
        // does a missing session bus.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // No file manager answers: open the folder that holds the first item.
    return openUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
}

namespace {
ModalUi* g_ui = nullptr;
}

ModalUi& modalUi()
{
    static QtModalUi real;
    // The real implementation is built on first call; an installed one takes precedence over it.
    return g_ui ? *g_ui : real;
}

void setModalUi(ModalUi* ui)
{
    // A null pointer restores the real implementation; the pointer is only stored, never owned.
    g_ui = ui;
}

} // namespace kelvara
