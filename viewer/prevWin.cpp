#include "viewer/prevWin.h"

#include "common/PictureScaler.h"
#include "platform/pictures/ColorWorld.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"
#include "shell/FileTests.h"
#include "shell/WorkBehindSheet.h"
#include "viewer/FullDecode.h"
#include "viewer/OpenViewers.h"
#include "viewer/SizeWin.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QScrollBar>
#include <QSizeGrip>

#include <memory>

namespace kelvara {

namespace {

// The items the viewer enables outside crop mode and disables in it.
QList<QAction*> editingItems()
{
    return {FileClose(),      FileSave(),           ImageFlip(),       FlipFlipVerticaly(),  FlipFlipHorizontal(),
            ImageRotate(),    RotateRotateCW(),     RotateRotateCCW(), RotateRotate180deg(), FileSave2(),
            FileSaveAs(),     ImageFullscreen(),    ImageImageSize(),  FilePageSetup(),      FilePrint()};
}

QScrollBar* makeScrollBar(Qt::Orientation orientation, const char* name, QWidget* window)
{
    auto* bar = new QScrollBar(orientation, window);
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, 100);
    bar->setSingleStep(1);
    bar->setPageStep(20);
    return bar;
}

prevWin::FullScreenShow& fullScreenHook()
{
    static prevWin::FullScreenShow hook;
    return hook;
}

void showInFullScreen(const QImage& picture, const ColorProfile& from, const ColorProfile& to, bool matched)
{
    if (fullScreenHook())
        fullScreenHook()(picture, from, to, matched);
}

} // namespace

void prevWin::setFullScreen(FullScreenShow show)
{
    fullScreenHook() = std::move(show);
}

prevWin::prevWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    setMenuBar(Menu::instance().makeMenuBar(this));

    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("ViewerArea"));
    QPalette back = area_->palette();
    back.setColor(QPalette::Window, QColor(193, 193, 193));
    area_->setPalette(back);
    area_->setAutoFillBackground(true);
    area_->setMinimumSize(ViewerLayout::kMinimumSize);
    area_->setMaximumSize(32000, 32000);
    setCentralWidget(area_);

    PreviewCanvas = new MovableCanvas(area_);
    PreviewCanvas->setObjectName(QStringLiteral("PreviewCanvas"));
    PreviewCanvas->setGeometry(95, 95, 100, 100);
    // A whole picture may land while a dialog waits for the user: the report waits for it.
    PreviewCanvas->setFailureReport([] {
        if (modalUi().modalUp())
            globals::reportOncePerAction(1)();
        else
            globals::showError(1);
    });

    cCanvas = new cropCanvas(area_);
    cCanvas->setObjectName(QStringLiteral("cCanvas"));
    cCanvas->setGeometry(20, 22, 60, 60);
    cCanvas->init(PreviewCanvas);

    HorizontalScrollBar = makeScrollBar(Qt::Horizontal, "HorizontalScrollBar", area_);
    VertcalScrollBar = makeScrollBar(Qt::Vertical, "VertcalScrollBar", area_);
    connect(HorizontalScrollBar, &QScrollBar::valueChanged, this, &prevWin::HorizontalScrollBar_ValueChanged);
    connect(VertcalScrollBar, &QScrollBar::valueChanged, this, &prevWin::VertcalScrollBar_ValueChanged);
    // The square where the two scroll bars meet holds the window's size grip, above the picture.
    sizeGrip_ = new QSizeGrip(area_);
    sizeGrip_->setAutoFillBackground(true);

    area_->installEventFilter(this);
    resizeArea(ViewerLayout::kDesignSize);
    Open();
}

prevWin::~prevWin()
{
    if (fullDecode)
        fullDecode->cancel();
    // A viewer destroyed without closing still leaves the list and the Window menu.
    if (!closed_ && myIndex >= 0 && myIndex < globals::openPrevWins.size() &&
        globals::openPrevWins[myIndex] == this) {
        closed_ = true;
        globals::removePrevWin(myIndex);
    }
}

void prevWin::Open()
{
    initZoom();
    globals::PageSetup = globals::defaultPageSetup();
}

QSize prevWin::areaSize() const
{
    return area_->size();
}

int prevWin::menuBarHeight() const
{
    // Once laid out the area starts below the bar; before that the bar's hint tells.
    if (area_->y() > 0)
        return area_->y();
    return menuWidget() ? menuWidget()->sizeHint().height() : 0;
}

void prevWin::resizeArea(const QSize& size)
{
    resize(size.width(), size.height() + menuBarHeight());
    if (layout())
        layout()->activate();
    // The menu bar may take another height than it hinted once it is laid out.
    const QSize off = size - area_->size();
    if (!off.isNull() && area_->size() != QSize()) {
        resize(this->size() + off);
        if (layout())
            layout()->activate();
    }
}

void prevWin::awaitFullPicture()
{
    if (const std::shared_ptr<FullDecode> pending = fullDecode)
        pending->land();
}

void prevWin::initZoom()
{
    Zoom = ViewerLayout::zoomSteps();
    scale = ViewerLayout::kUnscaledStep;
}

void prevWin::checkScale(bool down)
{
    scale = ViewerLayout::neighbourStep(Zoom, ZoomPercent, down);
}

bool prevWin::SetImage(const QImage& picture)
{
    return SetImage(picture, picture.size());
}

bool prevWin::SetImage(const QImage& picture, QSize shownSize)
{
    // What is shown now replaces any picture still being made for the display.
    redisplay_.drop();
    return setShown(picture, shownSize);
}

bool prevWin::setShown(const QImage& picture, QSize shownSize, bool standIn, const QTransform& standInAs)
{
    // A picture that cannot be shown changes nothing: the title keeps telling what is shown.
    if (!PreviewCanvas->SetPicture(picture, shownSize, !standIn, standInAs))
        return false;
    if (ZoomPercent == 0)
        ZoomPercent = ViewerLayout::zoomPercent(shownSize.height(), rpict.height());
    const QString name = file.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(file).fileName();
    setWindowTitle(name + QStringLiteral(" (") + QString::number(ZoomPercent) + QStringLiteral("%)"));
    setWindowItemText(myIndex, windowTitle());
    scale = ViewerLayout::stepOf(Zoom, ZoomPercent);
    return true;
}

void prevWin::GetInfo(const QString& file, PictureImporter* decodedBy)
{
    const bool reuse = decodedBy && !file.isEmpty() && decodedBy->path() == file &&
                       decodedBy->error() == PictureImporter::NoError;
    const ViewerFileInfo read = reuse ? readViewerFileInfo(*decodedBy) : readViewerFileInfo(file);
    info = read.info;
    if (!read.HasProfile)
        return;
    genericRGBprofile = globals::getGenericProfile();
    // Without the generic profile the display is matched to sRGB, the usual screen.
    if (genericRGBprofile.isNull())
        genericRGBprofile = ColorProfile::builtInSrgb();
    CSprofile = read.CSprofile;
    HasProfile = true;
    SetColorSyncProfile();
}

void prevWin::SetColorSyncProfile()
{
    if (CSprofile.isNull() || genericRGBprofile.isNull() || !HasProfile)
        return;
    const ColorWorld world(CSprofile, genericRGBprofile);
    if (world.matchPicture(PreviewCanvas->Backdrop()))
        PreviewCanvas->update();
}

void prevWin::zoomTo(const ViewerLayout::ZoomMove& move)
{
    if (move.percent == 0) {
        scale = move.scale;
        return;
    }
    showAtZoom(move.percent);
}

bool prevWin::showWorkingPicture()
{
    if (scale != ViewerLayout::kUnscaledStep)
        return showAtZoom(ZoomPercent);
    return showAtZoom(100);
}

bool prevWin::showAtZoom(int percent)
{
    // An enlargement is drawn from rpict as it is painted: a picture of its size would take
    // gigabytes for a large photograph. A reduction is made once, smoothly resampled.
    // At 100 % rpict itself is shown: one copy of its pixels, until a display match.
    const bool reduced = percent < 100;
    const QSize shownSize =
        percent == 100 ? rpict.size() : PictureScaler::SizeInPercent(rpict.size(), percent, percent);
    if (rpict.isNull() || shownSize.isEmpty()) {
        // Reported as the canvas reports a picture it cannot take; the zoom stays.
        PreviewCanvas->SetPicture(QImage());
        return false;
    }
    const bool matched = matchesDisplay();
    // Scaling or matching a camera picture takes a core for a good part of a second: it is
    // done off the window's thread, and the picture on show meanwhile is the last one made,
    // stretched to the new size. A quick one is made at once (Redisplay).
    const qint64 work = reduced || matched ? qint64(rpict.width()) * rpict.height() : 0;
    Redisplay::Make make = [source = rpict, percent, reduced, matched, from = CSprofile, to = genericRGBprofile] {
        QImage made = reduced ? PictureScaler::RatioScaleInPercent(source, percent) : source;
        if (matched && !made.isNull())
            ColorWorld(from, to).matchPicture(made);
        return made;
    };
    // A stand-in drawn turned stays so until its picture lands.
    return showMade(percent, shownSize, work, std::move(make), PreviewCanvas->drawnAs());
}

bool prevWin::showMade(int percent, QSize shownSize, qint64 work, Redisplay::Make make, const QTransform& standInAs)
{
    const QImage onShow = PreviewCanvas->Backdrop();
    redisplay_.drop();
    // Whether a picture made at once could be shown; one made later reports its own failure.
    const auto shown = std::make_shared<bool>(true);
    Redisplay::Land land = [this, percent, shownSize, shown](const QImage& made) {
        if (made.isNull()) {
            // May land from the event loop, inside a dialog's loop: reported once that has
            // closed. The zoom stays, and so does what it shows.
            globals::reportOncePerAction(1)();
            *shown = false;
            return;
        }
        ZoomPercent = percent;
        *shown = setShown(made, shownSize);
    };
    if (work > 0 && !onShow.isNull()) {
        // The placeholder takes the new zoom's place and size at once: scroll bars, title and
        // crop frame follow the zoom now, and only the pixels come later.
        ZoomPercent = percent;
        if (!setShown(onShow, shownSize, true, standInAs))
            return false;
    }
    redisplay_.ask(work, std::move(make), std::move(land));
    return *shown;
}

bool prevWin::matchesDisplay() const
{
    return HasProfile && !CSprofile.isNull() && !genericRGBprofile.isNull();
}

void prevWin::ZoomIn()
{
    zoomTo(ViewerLayout::zoomIn(Zoom, scale, ZoomPercent));
    // The larger picture moves under the crop frame, which stays where it is on screen: its
    // offset is taken anew so that a crop cuts the part the frame now covers.
    cCanvas->takeOffset();
}

void prevWin::ZoomOut()
{
    zoomTo(ViewerLayout::zoomOut(Zoom, scale, ZoomPercent));
    keepFrameInsideCanvas();
}

void prevWin::keepFrameInsideCanvas()
{
    QRect frame = cCanvas->geometry();
    const QRect canvas = PreviewCanvas->geometry();
    if (canvas.width() < frame.width())
        frame.setWidth(canvas.width());
    if (canvas.height() < frame.height())
        frame.setHeight(canvas.height());
    if (frame.left() < canvas.left())
        frame.moveLeft(canvas.left());
    if (frame.top() < canvas.top())
        frame.moveTop(canvas.top());
    cCanvas->setGeometry(frame);
    const QWidget* bound = cCanvas->backCanvas ? cCanvas->backCanvas.data() : PreviewCanvas;
    cCanvas->fBackX = frame.left() - bound->x();
    cCanvas->fBackY = frame.top() - bound->y();
    cCanvas->update();
}

void prevWin::frameFollowsCanvas()
{
    cCanvas->move(PreviewCanvas->x() + cCanvas->fBackX, PreviewCanvas->y() + cCanvas->fBackY);
}

void prevWin::enableZoomItems()
{
    ImageZoomOut()->setEnabled(scale != ViewerLayout::kSmallestStep);
    ImageZoomIn()->setEnabled(scale != ViewerLayout::kLargestStep);
}

void prevWin::ImageZoomIn_Action()
{
    ZoomIn();
    enableZoomItems();
}

void prevWin::ImageZoomOut_Action()
{
    ZoomOut();
    enableZoomItems();
}

void prevWin::HorizontalScrollBar_ValueChanged()
{
    PreviewCanvas->ScrollHorizontal(HorizontalScrollBar->value());
    frameFollowsCanvas();
}

void prevWin::VertcalScrollBar_ValueChanged()
{
    PreviewCanvas->ScrollVertical(VertcalScrollBar->value());
    frameFollowsCanvas();
}

void prevWin::Resized()
{
    const QSize size = area_->size();
    const int strip = ViewerLayout::kScrollStrip;
    HorizontalScrollBar->setGeometry(0, size.height() - strip, size.width() - strip, strip + 1);
    VertcalScrollBar->setGeometry(size.width() - strip, 0, strip + 1, size.height() - strip);
    sizeGrip_->setGeometry(size.width() - strip, size.height() - strip, strip, strip);
    PreviewCanvas->UpdatePosition();
    frameFollowsCanvas();
}

bool prevWin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_ && event->type() == QEvent::Resize)
        Resized();
    return QMainWindow::eventFilter(watched, event);
}

bool prevWin::handlesMenuItem(const QString& name) const
{
    for (QAction* item : editingItems()) {
        if (Menu::itemName(item) == name)
            return true;
    }
    return name == QLatin1String("ImageCrop") || name == QLatin1String("ImageZoomIn") ||
           name == QLatin1String("ImageZoomOut");
}

void prevWin::EnableMenuItems()
{
    const bool cropping = cCanvas->cropping;
    ImageCrop()->setEnabled(true);
    for (QAction* item : editingItems())
        item->setEnabled(!cropping);
    ImageCrop()->setChecked(cropping);
    enableZoomItems();
}

const QHash<QString, prevWin::MenuCommand>& prevWin::menuCommands()
{
    static const QHash<QString, MenuCommand> commands = {
        {QStringLiteral("ImageImageSize"), [](prevWin& w) { SizeWin::showFor(&w); }},
        {QStringLiteral("FileClose"), [](prevWin& w) { w.FileClose_Action(); }},
        {QStringLiteral("ImageCrop"), [](prevWin& w) { w.ImageCrop_Action(); }},
        {QStringLiteral("ImageZoomIn"), [](prevWin& w) { w.ImageZoomIn_Action(); }},
        {QStringLiteral("ImageZoomOut"), [](prevWin& w) { w.ImageZoomOut_Action(); }},
        {QStringLiteral("ImageFullscreen"),
         [](prevWin& w) { showInFullScreen(w.rpict, w.CSprofile, w.genericRGBprofile, w.HasProfile); }},
        {QStringLiteral("FileSave2"), [](prevWin& w) { w.FileSave2_Action(); }},
        {QStringLiteral("FileSaveAs"), [](prevWin& w) { w.FileSaveAs_Action(); }},
        {QStringLiteral("FileSave"), [](prevWin& w) { w.FileSave_Action(); }},
        {QStringLiteral("FilePageSetup"), [](prevWin& w) { w.FilePageSetup_Action(); }},
        {QStringLiteral("FilePrint"), [](prevWin& w) { w.FilePrint_Action(); }},
    };
    return commands;
}

void prevWin::MenuAction(const QString& name, int)
{
    // Work behind this window's sheet may be moving the picture's pixels: nothing reads or
    // changes them until it has landed, and the user hears that this command did not run.
    if (workUnderWayOn(this)) {
        modalUi().beep();
        return;
    }
    // Every command works on the whole picture; a close needs none. A whole picture that
    // could not be had has been reported, and its viewer closes.
    if (fullDecode && name != QLatin1String("FileClose")) {
        awaitFullPicture();
        if (rpict.isNull())
            return;
    }
    if (const auto turn = Turns::forMenuItem(name)) {
        turnPicture(*turn);
        return;
    }
    if (const MenuCommand command = menuCommands().value(name))
        command(*this);
}

void prevWin::FileClose_Action()
{
    close();
}

void prevWin::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Activate();
    QMainWindow::changeEvent(event);
}

void prevWin::Activate()
{
    WindowBrowser()->setChecked(false);
    for (int i = 0; i < globals::openPrevWins.size(); ++i) {
        if (QAction* entry = WindowItem(i))
            entry->setChecked(false);
    }
    if (QAction* own = WindowItem(myIndex))
        own->setChecked(true);
}

bool prevWin::CancelClose()
{
    if (!hasChanged && !file.isEmpty())
        return false;
    const QString name = file.isEmpty() ? QStringLiteral("Untitled.jpg") : QFileInfo(file).fileName();
    MessageRequest request;
    request.icon = MessageIcon::Caution;
    request.message = QStringLiteral("Do you want to save changes to the document \"") + name +
                      QStringLiteral("\" before closing?");
    request.explanation = QStringLiteral("If you don't save, your changes will be lost.");
    request.actionCaption = QStringLiteral("Save");
    request.alternateCaption = QStringLiteral("Don't Save");
    request.cancelCaption = QStringLiteral("Cancel");
    switch (modalUi().message(this, request)) {
    case MessageButton::Alternate:
        return false;
    case MessageButton::Action:
        // A save that wrote nothing (cancelled, or failed) keeps the picture on screen.
        return !FileSave2_Action();
    case MessageButton::Cancel:
        break;
    }
    return true;
}

void prevWin::Close()
{
    closed_ = true;
    ImageCrop()->setChecked(false);
    globals::removePrevWin(myIndex);
}

void prevWin::closeEvent(QCloseEvent* event)
{
    if (closed_) {
        event->accept();
        return;
    }
    // A dialog of this window's own is waiting for the user: its loop still works on this
    // window, and closing it now would leave that loop nothing to return to.
    if (modalUi().modalUpOn(this)) {
        event->ignore();
        return;
    }
    if (CancelClose()) {
        event->ignore();
        return;
    }
    event->accept();
    Close();
}

} // namespace kelvara
