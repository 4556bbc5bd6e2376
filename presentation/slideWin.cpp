#include "presentation/slideWin.h"

#include "common/Injected.h"
#include "common/SharedWindow.h"
#include "common/PictureScaler.h"
#include "common/QtPoolWork.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/ColorWorld.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/runtime/DecodePool.h"
#include "presentation/slideWinFader.h"
#include "presentation/slideWinLayout.h"
#include "shell/WorkBehindSheet.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace kelvara {

namespace {

Injected<std::function<Qt::KeyboardModifiers()>> g_modifiers(&QGuiApplication::queryKeyboardModifiers);
std::function<QWidget*()> g_grid;

void decodeOnPool(const QString& file, QSize window, std::function<void(QImage)> done)
{
    // Quitting drops what is queued and does not wait for a read that never returns.
    static const std::shared_ptr<DecodePool::Batch> slides = DecodePool::shared().newBatch(DecodePool::Precedence::User);
    DecodePool::shared().start(slides, [file, window, done = std::move(done)] {
        QImage picture = slideWin::loadPicture(file, window);
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [done, picture] { done(picture); }, Qt::QueuedConnection);
    });
}

Injected<slideWin::Decoder> g_decoder(decodeOnPool);

Qt::KeyboardModifiers heldModifiers()
{
    return g_modifiers.get()();
}

} // namespace

slideWin::slideWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("slideWin"));
    setWindowTitle(QStringLiteral("Untitled"));
    setMinimumSize(64, 64);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);

    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(0, 0, 100, 100);
    Canvas1->setAttribute(Qt::WA_TransparentForMouseEvents);

    StaticText1 = new QLabel(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = StaticText1->font();
    font.setPointSize(24);
    font.setBold(true);
    StaticText1->setFont(font);
    StaticText1->setFixedHeight(49);
    StaticText1->hide();

    menuBar = Menu::instance().makeMenuBar(this);
    menuBar->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (isLoading())
            return;
        if (!step(true, false))
            endShow();
    });
    ActionTimer = new QTimer(this);
    ActionTimer->setInterval(10);
    connect(ActionTimer, &QTimer::timeout, this, &slideWin::ActionTimer_Action);
}

// The blank cursor is the application's, not the window's: a window deleted without being
// closed (at quit, or by its owner) must still give it back.
slideWin::~slideWin()
{
    setCursorHidden(false);
}

slideWin* slideWin::instance()
{
    return SharedWindow<slideWin>::instance([] { return new slideWin; });
}

slideWin* slideWin::existing()
{
    return SharedWindow<slideWin>::existing();
}

void slideWin::setDecoder(Decoder decoder)
{
    g_decoder.set(std::move(decoder));
}

void slideWin::setModifierSource(std::function<Qt::KeyboardModifiers()> source)
{
    g_modifiers.set(std::move(source));
}

void slideWin::setBrowserGrid(std::function<QWidget*()> grid)
{
    g_grid = std::move(grid);
}

QImage slideWin::loadPicture(const QString& file, QSize window)
{
    PictureImporter importer;
    if (!importer.openFile(file))
        return QImage();
    const QSize bounds = importer.bounds();
    const QSize shown = slideLayout::fitSize(bounds, window);
    if (shown.width() < 1 || shown.height() < 1)
        return QImage();
    // A JPEG shown at half its size or less is decoded reduced to twice that size: the codec
    // skips the fine detail, and a photograph of many megapixels comes up at once.
    QSize decodeAt;
    if (importer.format() == PictureFormat::Jpeg && qint64(shown.width()) * 2 <= bounds.width() &&
        qint64(shown.height()) * 2 <= bounds.height())
        decodeAt = shown * 2;
    const QSize decoded = decodeAt.isValid() ? decodeAt : bounds;
    const DecodePool::Admission admitted = DecodePool::admit(qint64(decoded.width()) * decoded.height());
    if (!admitted)
        return QImage();
    QImage picture = importer.makePicture(decodeAt);
    // Shown in the colours the viewer shows it in.
    if (!picture.isNull())
        ColorRule::matchForDisplay(picture, importer.iccProfile());
    if (picture.isNull() || picture.size() == shown)
        return picture;
    return PictureScaler::ScaleInPixels(picture, shown.width(), shown.height());
}

void slideWin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!opened_) {
        opened_ = true;
        Open();
    }
}

void slideWin::Open()
{
    setCursorHidden(true);
    mm = true;
    if (g_grid && (grid_ = g_grid())) {
        gridPolicy_ = grid_->focusPolicy();
        grid_->setFocusPolicy(Qt::NoFocus);
    }
    llop = true;
    // The show walks the cells as they are now: a folder loaded meanwhile cannot mix in.
    browserCells.clear();
    if (SourceCells* cells = sourceCells()) {
        for (int i = 1; i <= cells->bilder(); ++i)
            browserCells.push_back({cells->cellFile(i), cells->cellIsFolder(i), 0});
    }
    ActionTimer->start();
}

void slideWin::timeSlides(int period)
{
    timed_ = true;
    Timer1->setInterval(period);
    Timer1->setSingleShot(false);
    // A picture already on screen starts its time now; one on its way, when it arrives.
    if (!isLoading() && !ending_) {
        Timer1->start();
        decodeAhead();
    }
}

void slideWin::closeEvent(QCloseEvent* event)
{
    ending_ = true;
    loading_ = 0;
    ahead_ = 0;
    aheadPicture_.reset();
    Timer1->stop();
    ActionTimer->stop();
    setCursorHidden(false);
    if (grid_) {
        grid_->setFocusPolicy(gridPolicy_);
        grid_->setFocus();
    }
    QWidget::closeEvent(event);
}

void slideWin::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    menuBar->setGeometry(0, 0, width(), menuBar->sizeHint().height());
}

void slideWin::setBackColor(const QColor& color)
{
    // Painted rather than set in the palette, which the menu bar would inherit.
    back_ = color;
    update();
}

void slideWin::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), back_);
}

QRect slideWin::pictureRect() const
{
    return Canvas1->geometry();
}

void slideWin::setCursorHidden(bool hidden)
{
    if (hidden == cursorHidden_)
        return;
    cursorHidden_ = hidden;
    if (hidden)
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

QString slideWin::fileAt(int position) const
{
    if (readFromBrowser)
        return position >= 1 && position <= int(browserCells.size()) ? browserCells[std::size_t(position - 1)].file
                                                                      : QString();
    return position >= 1 && position <= fileList.size() ? fileList[position - 1] : QString();
}

bool slideWin::changePic(bool first)
{
    return step(true, first);
}

bool slideWin::changeBackPic()
{
    return step(false, false);
}

int slideWin::nextPosition(bool forward) const
{
    int count = 0;
    std::function<bool(int)> isFolder = [](int) { return false; };
    if (readFromBrowser) {
        count = int(browserCells.size());
        isFolder = [this](int i) { return browserCells[std::size_t(i - 1)].folder; };
    } else {
        // Without a folder (a viewer's picture) there is nothing to step to.
        if (source.isEmpty())
            return 0;
        count = int(fileList.size());
    }
    return slideLayout::stepPosition(current, count, llop, forward, isFolder);
}

bool slideWin::step(bool forward, bool first)
{
    const int next = nextPosition(forward);
    if (next == 0)
        return false;
    current = next;
    const QString file = fileAt(current);
    if (file.isEmpty())
        return false;
    // The next slide's time starts when it is on screen, however long it takes to decode.
    Timer1->stop();
    if (ahead_ && current == aheadPosition_) {
        // Made while the last slide showed: on screen now, or as soon as its decode ends.
        const quint64 load = std::exchange(ahead_, 0);
        loading_ = load;
        if (std::optional<QImage> picture = std::exchange(aheadPicture_, std::nullopt))
            pictureArrived(load, first, *picture);
        return true;
    }
    ahead_ = 0;
    aheadPicture_.reset();
    const quint64 load = ++loads_;
    loading_ = load;
    QPointer<slideWin> self(this);
    const Decoder& decode = g_decoder.get();
    decode(file, size(), [self, load, first](const QImage& picture) {
        if (self)
            self->pictureArrived(load, first, picture);
    });
    return true;
}

void slideWin::decodeAhead()
{
    if (ahead_ || isLoading() || ending_)
        return;
    const int next = nextPosition(true);
    const QString file = next == 0 ? QString() : fileAt(next);
    if (file.isEmpty() || next == current)
        return;
    const quint64 load = ++loads_;
    ahead_ = load;
    aheadPosition_ = next;
    QPointer<slideWin> self(this);
    g_decoder.get()(file, size(), [self, load](const QImage& picture) {
        if (self)
            self->aheadArrived(load, picture);
    });
}

void slideWin::aheadArrived(quint64 load, const QImage& picture)
{
    // The show came to this slide before it was made and waits for it.
    if (load == loading_) {
        pictureArrived(load, false, picture);
        return;
    }
    if (load == ahead_)
        aheadPicture_ = picture;
}

void slideWin::pictureArrived(quint64 load, bool first, const QImage& picture)
{
    // A later step or the end of the show has passed this picture by.
    if (load != loading_ || ending_)
        return;
    loading_ = 0;
    if (picture.isNull()) {
        if (first)
            close();
        else
            endShow();
        return;
    }
    showFitted(picture);
    if (texxt || !StaticText1->isHidden())
        showText();
    if (timed_) {
        Timer1->start();
        // The next slide is made while this one shows, so each lasts its period.
        decodeAhead();
    }
}

void slideWin::stepByUser(bool forward)
{
    // The slide stepped to gets its full time once it is on screen.
    if (!step(forward, false))
        endShow();
}

void slideWin::showImage(const QImage& picture)
{
    if (picture.isNull())
        return;
    const int side = slideLayout::fitSide(picture.size(), size());
    showFitted(side == 0 ? picture : PictureScaler::RatioScaleInPixels(picture, side));
}

void slideWin::showFitted(const QImage& picture)
{
    if (picture.isNull())
        return;
    Canvas1->setPixmap(QPixmap::fromImage(picture));
    Canvas1->setGeometry(slideLayout::place(picture.size(), size()));
}

void slideWin::showText()
{
    const QString name = QFileInfo(fileAt(current)).fileName();
    // A viewer's picture has no file of the show to name.
    if (name.isEmpty())
        return;
    StaticText1->setGeometry(0, slideLayout::captionTop(Canvas1->geometry(), height()), width(), 49);
    StaticText1->setText(name);
    QPalette palette = StaticText1->palette();
    palette.setColor(QPalette::WindowText, slideLayout::captionColor(back_));
    StaticText1->setPalette(palette);
    StaticText1->show();
    StaticText1->raise();
}

void slideWin::ActionTimer_Action()
{
    const Qt::KeyboardModifiers held = heldModifiers();
    if (held & Qt::ControlModifier) {
        if (mm) {
            menuBar->show();
            menuBar->raise();
            setCursorHidden(false);
            mm = false;
        }
        return;
    }
    if (held & Qt::AltModifier) {
        if (StaticText1->isHidden())
            showText();
        return;
    }
    if (!mm) {
        menuBar->hide();
        setCursorHidden(true);
        mm = true;
    }
    if (!texxt)
        StaticText1->hide();
}

void slideWin::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    stepByUser(true);
}

void slideWin::keyPressEvent(QKeyEvent* event)
{
    event->ignore();
    switch (event->key()) {
    case Qt::Key_Escape:
        endShow();
        break;
    case Qt::Key_Space:
    case Qt::Key_Right:
        stepByUser(true);
        break;
    case Qt::Key_Left:
    case Qt::Key_Backspace:
        stepByUser(false);
        break;
    default:
        break;
    }
}

void slideWin::EnableMenuItems()
{
    FileClose()->setEnabled(true);
}

void slideWin::MenuAction(const QString& name, int)
{
    if (name == QLatin1String("FileClose"))
        endShow();
}

void slideWin::endShow()
{
    if (ending_)
        return;
    ending_ = true;
    ScreenFader& fader = screenFader();
    fader.blackNow();
    close();
    fader.fadeIn();
}

} // namespace kelvara

namespace kelvara::globals {

void fadeSlideWin()
{
    ScreenFader& fader = screenFader();
    fader.fadeOut();
    slideWin* window = slideWin::instance();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->setGeometry(screen->geometry());
    window->showFullScreen();
    window->raise();
    window->activateWindow();
    window->setFocus();
    fader.clearNow();
}

void unfadeSlideWin()
{
    if (slideWin* window = slideWin::existing())
        window->endShow();
}

void showPictureFullScreen(const QImage& picture, const ColorProfile& from, const ColorProfile& to, bool matched)
{
    fadeSlideWin();
    const QPointer<slideWin> show = slideWin::existing();
    if (!show || picture.isNull())
        return;
    // A viewer's picture may be a hundred megapixels: matched and fitted to the screen off
    // the window's thread.
    const int side = slideLayout::fitSide(picture.size(), show->size());
    const bool matches = matched && !from.isNull() && !to.isNull();
    QImage fitted;
    SheetWork sheet;
    sheet.pixels = matches ? qint64(picture.width()) * picture.height() : 0;
    const bool finished = workBehindSheet(show, sheet, [&](const std::atomic<bool>&) {
        runInQtsPool([&] {
            QImage source = picture;
            if (matches) {
                source = picture.convertToFormat(QImage::Format_RGB32);
                ColorWorld(from, to).matchPicture(source);
            }
            fitted = side == 0 ? source : PictureScaler::RatioScaleInPixels(source, side);
        });
    });
    if (finished && show)
        show->showImage(fitted);
}

void showCellFullScreen(const QString& file, int cell)
{
    fadeSlideWin();
    slideWin* show = slideWin::existing();
    if (!show)
        return;
    show->readFromBrowser = true;
    show->current = cell;
    // Decoded off the window's thread, as every slide is.
    const QPointer<slideWin> shownOn = show;
    g_decoder.get()(file, show->size(), [shownOn, cell](const QImage& picture) {
        // A step taken meanwhile has passed this picture by.
        if (shownOn && shownOn->current == cell && !shownOn->isLoading())
            shownOn->showImage(picture);
    });
}

} // namespace kelvara::globals
