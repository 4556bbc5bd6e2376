#include "shell/proggWin.h"

#include "common/Injected.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/ModalUi.h"
#include "shell/Menu.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace kelvara {

namespace {

Injected<int> g_timer1Period(1000);

// The open sheets in the order they were shown.
QList<QPointer<proggWin>>& openSheets()
{
    static QList<QPointer<proggWin>> sheets;
    return sheets;
}

// The frame the window manager draws around a window, asked of the window system itself:
// QWidget's own idea of it lags behind.
QMargins frameOf(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

QFont pixelFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

} // namespace

proggWin::proggWin(const std::shared_ptr<bool>& request)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), job_(request)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(270, 92);

    StaticText1 = new QLabel(QStringLiteral("Progress:"), this);
    StaticText1->setGeometry(19, 10, 100, 20);
    StaticText1->setFont(pixelFont(12));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(13, 32, 245, 20);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    // Quit stays at hand while the sheet is up: the sheet blocks the window whose menu bar
    // holds the item, and with it the item's shortcut.
    if (QAction* quit = Menu::instance().item(QStringLiteral("FileQuit")))
        addAction(quit);

    PushButton1 = new QPushButton(QStringLiteral("Stop"), this);
    PushButton1->setGeometry(189, 59, 69, 20);
    PushButton1->setFont(pixelFont(12));
    PushButton1->setAutoDefault(false);
    connect(PushButton1, &QPushButton::clicked, this, &proggWin::PushButton1_Action);

    StaticText2 = new QLabel(this);
    StaticText2->setGeometry(20, 59, 100, 20);
    StaticText2->setFont(pixelFont(10));

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(g_timer1Period.get());
    connect(Timer1, &QTimer::timeout, this, &proggWin::Timer1_Action);

    paceTimer_ = new QTimer(this);
    paceTimer_->setSingleShot(true);
    paceTimer_->setInterval(1000 / kPaintsPerSecond + 1);
    connect(paceTimer_, &QTimer::timeout, this, &proggWin::paintHeldBack);
}

proggWin::~proggWin() = default;

proggWin* proggWin::current()
{
    QList<QPointer<proggWin>>& sheets = openSheets();
    sheets.removeAll(nullptr);
    return sheets.isEmpty() ? nullptr : sheets.last().data();
}

void proggWin::setTimer1Period(int milliseconds)
{
    g_timer1Period.set(milliseconds);
}

int proggWin::timer1Period()
{
    return g_timer1Period.get();
}

void proggWin::PushButton1_Action()
{
    if (const std::shared_ptr<bool> request = job_.lock())
        *request = true;
    Timer1->setInterval(g_timer1Period.get());
    Timer1->start();
}

void proggWin::Timer1_Action()
{
    if (job_.expired()) {
        close();
        return;
    }
    // The job has not come to its next poll yet: what it has under way is still being
    // written, and the user sees that rather than a run going on behind nothing.
    finishing_ = true;
    StaticText2->setText(QStringLiteral("Stopping..."));
    PushButton1->setEnabled(false);
}

void proggWin::reject()
{
    PushButton1->click();
}

void proggWin::closeEvent(QCloseEvent* event)
{
    // Not QDialog's handling: it would turn the close into reject(), which is Stop here.
    // The window manager's close of a sheet standing on its own is the user's Stop: the job
    // would otherwise go on with no sheet to stop it.
    if (event->spontaneous() && !job_.expired()) {
        event->ignore();
        PushButton1->click();
        return;
    }
    // The sheet is gone for every user from this moment, though deleted only later.
    openSheets().removeAll(this);
    Timer1->stop();
    // A message standing on the sheet (the window that was active when it was asked) would be
    // deleted with it inside its own loop: the sheet only hides until no dialog waits on it.
    if (modalUi().modalUpOn(this)) {
        event->ignore();
        hide();
        modalUi().whenNoModal(this, [this] { close(); });
        return;
    }
    event->accept();
}

namespace {

// Clock ticks (1/60 s) between two paints of the sheet.
constexpr std::int64_t kTicksBetweenPaints = 60 / proggWin::kPaintsPerSecond;

} // namespace

void proggWin::paced(int value)
{
    const std::int64_t now = clock().ticks();
    const bool finished = value >= ProgressBar1->maximum();
    if (!painted_ || finished || now - lastPaint_ >= kTicksBetweenPaints) {
        painted_ = true;
        lastPaint_ = now;
        paceTimer_->stop();
        if (!updatesEnabled())
            setUpdatesEnabled(true); // repaints the whole sheet once
        return;
    }
    if (updatesEnabled())
        setUpdatesEnabled(false);
    if (!paceTimer_->isActive())
        paceTimer_->start();
}

void proggWin::paintHeldBack()
{
    // A job that stopped counting (a long item, its end below the maximum) still gets its
    // last count shown.
    if (updatesEnabled())
        return;
    if (clock().ticks() - lastPaint_ < kTicksBetweenPaints) {
        paceTimer_->start();
        return;
    }
    lastPaint_ = clock().ticks();
    setUpdatesEnabled(true);
}

ProgressJob::ProgressJob() : request_(std::make_shared<bool>(false)) {}

ProgressJob::~ProgressJob()
{
    close();
}

proggWin* ProgressJob::sheet() const
{
    // A closed sheet is gone for its job at once, though deleted only later.
    return sheet_ && openSheets().contains(sheet_) ? sheet_.data() : nullptr;
}

void ProgressJob::show(QWidget* parent)
{
    // A sheet blocks its own window; shown on its own it stands in front of them all.
    showSheet(parent, parent ? Qt::WindowModal : Qt::ApplicationModal);
}

void ProgressJob::showPlain(QWidget* owner)
{
    showSheet(nullptr, Qt::NonModal, owner);
}

void ProgressJob::showSheet(QWidget* parent, Qt::WindowModality modality, QWidget* owner)
{
    if (sheet())
        return;
    if (sheet_)
        sheet_->close();
    auto* made = new proggWin(request_);
    if (parent)
        made->setParent(parent, made->windowFlags());
    made->setWindowModality(modality);
    sheet_ = made;
    openSheets().append(sheet_);
    // An owner off the screen (closed, hidden) would take the sheet out of view with it.
    QWindow* ownerWindow = owner && owner->window()->isVisible() ? owner->window()->windowHandle() : nullptr;
    if (ownerWindow) {
        // The window system learns whose the sheet is as it maps it. Qt keeps no tie: it would
        // count the sheet as the owner's own, blocked with it by every sheet that blocks the
        // owner (a folder load's), and the run's Stop would be out of reach. The sheet opens
        // where one on its own does, in the middle of the screen, not over its owner's middle,
        // where the owner's own sheets open.
        made->winId();
        made->move(owner->screen()->availableGeometry().center() - made->rect().center());
        QWindow* handle = made->windowHandle();
        handle->setTransientParent(ownerWindow);
        made->show();
        handle->setTransientParent(nullptr);
    } else {
        made->show();
    }
    placeClear(made);
}

void ProgressJob::placeClear(proggWin* shown)
{
    // Sheets open at the same spots (the middle of their window, or of the screen); one job's
    // sheet must not hide another's Stop.
    if (!shown->screen())
        return;
    // A sheet just shown has no frame yet: it will get the one the sheets already up have.
    QMargins frame = frameOf(shown);
    QList<QRect> others;
    for (const QPointer<proggWin>& other : openSheets()) {
        if (!other || other == shown || !other->isVisible() || !other->isWindow())
            continue;
        const QMargins otherFrame = frameOf(other);
        others << other->geometry().marginsAdded(otherFrame);
        if (frame.isNull())
            frame = otherFrame;
    }
    const QRect wanted = shown->geometry().marginsAdded(frame);
    const QPoint place = sheetClearOf(wanted, others, shown->screen()->availableGeometry());
    // Placed by its content, which the window manager leaves where it is told and frames.
    if (place != wanted.topLeft())
        shown->setGeometry(QRect(place + QPoint(frame.left(), frame.top()), shown->size()));
}

void ProgressJob::setMaximum(int maximum)
{
    if (proggWin* sheet = this->sheet())
        sheet->ProgressBar1->setMaximum(maximum);
}

void ProgressJob::setValue(int value)
{
    if (proggWin* sheet = this->sheet()) {
        // Paced first: the bar repaints itself at once when its value changes.
        sheet->paced(value);
        sheet->ProgressBar1->setValue(value);
    }
}

void ProgressJob::setText(const QString& text)
{
    // Painted with the bar: jobs set the text, then the value, for each item. A sheet
    // saying its job is stopping goes on saying so.
    if (proggWin* sheet = this->sheet(); sheet && !sheet->finishing())
        sheet->StaticText2->setText(text);
}

void ProgressJob::close()
{
    if (sheet_)
        sheet_->close();
    sheet_ = nullptr;
}

namespace {

// Between a sheet and the one it steps aside from.
constexpr int kSheetGap = 8;

enum class Way { Down, Up, Right };

// `from` moved past every sheet it covers, one after the other, in one direction.
QRect steppedClear(QRect from, const QList<QRect>& others, Way way)
{
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect& other : others) {
            if (!from.intersects(other))
                continue;
            if (way == Way::Down)
                from.moveTop(other.bottom() + 1 + kSheetGap);
            else if (way == Way::Up)
                from.moveBottom(other.top() - 1 - kSheetGap);
            else
                from.moveLeft(other.right() + 1 + kSheetGap);
            moved = true;
        }
    }
    return from;
}

} // namespace

QPoint sheetClearOf(const QRect& wanted, const QList<QRect>& others, const QRect& screen)
{
    QRect fallback;
    for (const Way way : {Way::Down, Way::Up, Way::Right}) {
        const QRect place = steppedClear(wanted, others, way);
        if (screen.contains(place))
            return place.topLeft();
        if (fallback.isNull())
            fallback = place;
    }
    // No room left on the screen: still clear of the others, partly off it.
    return fallback.topLeft();
}

ProgressCountHooks countingHooks(ProgressJob& progress)
{
    ProgressCountHooks hooks;
    hooks.started = [&progress](int n) {
        progress.setMaximum(n);
        progress.setText(QStringLiteral("0 of ") + QString::number(n));
    };
    hooks.sized = [&progress](int n) { progress.setMaximum(n); };
    hooks.done = [&progress](int k, int n) {
        progress.setValue(k);
        progress.setText(QString::number(k) + QStringLiteral(" of ") + QString::number(n));
    };
    hooks.stopRequested = [&progress] { return progress.stoping(); };
    return hooks;
}

} // namespace kelvara
