#include "app/app.h"

#include "browser/BrowserWin.h"
#include "browser/FileOps.h"
#include "common/MovableCanvas.h"
#include "common/PictureScaler.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/StoredPixels.h"
#include "platform/pictures/RawDecoder.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/ErrorDialogs.h"
#include "shell/ExportDialog.h"
#include "shell/FileTests.h"
#include "shell/HeldKeys.h"
#include "shell/MarkPictures.h"
#include "shell/PrefsClass.h"
#include "shell/PreferencesWin.h"
#include "shell/aboutWin.h"
#include "shell/globals.h"
#include "viewer/MyImporter.h"
#include "viewer/OpenViewers.h"
#include "viewer/RawWindow.h"
#include "viewer/ViewerSaving.h"
#include "shell/WorkBehindSheet.h"
#include "presentation/slideWin.h"
#include "viewer/prevWin.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace kelvara {

namespace {

app* g_app = nullptr;

// Files larger than this are decoded behind the progress sheet.
constexpr qint64 kProgressThreshold = 1048576;

const char* const kMarkDefaults[] = {"First", "Second", "Third",   "Fourth", "Fifth",
                                     "Sixth", "Seventh", "Eighth", "Ninth"};

QString markKey(int i)
{
    return QStringLiteral("mark") + QString::number(i);
}

QCursor cursorResource(int id, int hotX, int hotY)
{
    const QPixmap picture(QStringLiteral(":/cursors/%1.png").arg(id));
    if (picture.isNull())
        return QCursor();
    return QCursor(picture, hotX, hotY);
}

} // namespace

app* app::instance()
{
    return g_app;
}

app::app()
{
    g_app = this;
    // The module state as the program starts.
    globals::openPrevWins = {QPointer<prevWin>()};
    globals::markString.fill(QString());
    PrefsClass::reset();

    exit_ = [] { QCoreApplication::exit(0); };
    Menu::instance().setApplicationHandler(this);
    // A double-clicked thumbnail opens through the one entry for opening pictures.
    BrowserWin::setOpenImage([this](const QString& file) { return OpenImage(file); });
    // A viewer's "Full Screen" shows its picture in the slide-show window.
    prevWin::setFullScreen(globals::showPictureFullScreen);
    // A viewer's save under a new name; a closed browser has no rows to follow it.
    setListRowsRetarget([](const QString& oldPath, const QString& newPath) {
        if (BrowserWin* browser = BrowserWin::existing())
            browser->retargetTopRows(oldPath, newPath);
    });
    // The original a viewer's save replaced under a new name goes where the browser's go.
    setOriginalTrash(FileOps::moveToTrash);
    previousHandler_ = setUnhandledFailureHandler([this](FailureKind kind) { UnhandledException(kind); });
    if (qApp) {
        // Closing the last main window quits through the quit sequence, not behind its back.
        QApplication::setQuitOnLastWindowClosed(false);
        qApp->installEventFilter(this);
        // A held key repeats only into the window it went down in.
        heldKeys_ = std::make_unique<HeldKeys>();
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { activated = state == Qt::ApplicationActive; });
    }
}

app::~app()
{
    setUnhandledFailureHandler(std::move(previousHandler_));
    Menu::instance().setApplicationHandler(nullptr);
    if (g_app == this)
        g_app = nullptr;
}

void app::loadCursors()
{
    handUp = cursorResource(1001, 16, 16);
    handDown = cursorResource(1002, 16, 16);
    cur1 = cursorResource(1003, 0, 0);
    BrowserWin::setContextCursor(cur1);
    MovableCanvas::setHandCursors(handUp, handDown);
}

void app::readSettings()
{
    using namespace PrefsClass;
    globals::defCreator = GetPrefString(QStringLiteral("defCreator"), QStringLiteral("ogle"));
    globals::topText = GetPrefString(QStringLiteral("topText"), QString());
    globals::preload = GetPrefBoolean(QStringLiteral("preload"), false);
    globals::mEditAppPath = GetPrefString(QStringLiteral("EditAppPath"), QString());
    globals::webEmailAdd = GetPrefString(QStringLiteral("webemailAdd"), QString());
    globals::webAuthor = GetPrefString(QStringLiteral("webauthor"), QString());
    globals::webText = GetPrefString(QStringLiteral("webtext"), QString());
    globals::webTitle = GetPrefString(QStringLiteral("webtitle"), QString());
    globals::subdir = GetPrefBoolean(QStringLiteral("subdir"), false);
    for (int i = 1; i <= 9; ++i)
        globals::markString[i] = GetPrefString(markKey(i), QString::fromLatin1(kMarkDefaults[i - 1]));
}

void app::Open()
{
    // The open step is one failure boundary: whatever fails while the settings, marks or
    // splash load, the program still reaches its browser, handles the queued documents and
    // takes new ones. Each step has its own guard so one failure skips no other step.
    guarded("start-up", [this] { loadCursors(); });
    guarded("start-up", [] {
        QString error;
        // Start-up goes on without the file: the settings take their defaults.
        if (!PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs"), &error))
            std::fprintf(stderr, "kelvara: %s; using the default settings\n", qPrintable(error));
    });
    guarded("start-up", [this] { readSettings(); });
    guarded("start-up", [] { ThumbnailCache::removeStaleTemporaries(); });
    guarded("start-up", [] { globals::loadMarks(); });
    // The splash holds the open step; documents handed over meanwhile are queued.
    guarded("start-up", [] { modalUi().execDialog(*aboutWin::instance()); });

    guarded("start-up", [] { BrowserWin::instance()->show(); });
    globals::openPrevWins.clear();
    guarded("start-up", [] { Menu::instance().update(); });
    workOffQueue();
    appInited = true;
}

void app::workOffQueue()
{
    // Each item leaves the queue before it is handled, so a call that runs in a nested loop
    // (a sheet, a turn) meanwhile goes on with the next ones: nothing waits for this call's
    // loop to return. Items handed over during the turns join this pass.
    while (!filesToOpen.isEmpty()) {
        const QString item = filesToOpen.takeFirst();
        globals::OneReportEach::Shown shown;
        if (!handOverOf_.empty()) {
            shown = std::move(handOverOf_.front());
            handOverOf_.pop_front();
        }
        // However many of its items fail, a hand-over shows each error once; the next
        // hand-over is another action, with reports of its own.
        const globals::OneReportEach reports(std::move(shown));
        // One document that fails leaves the others to be handled.
        guarded("document", [this, &item] { handleDocument(item); });
        turn();
    }
}

void app::enqueue(const QStringList& items, bool newHandOver)
{
    if (items.isEmpty())
        return;
    const globals::OneReportEach::Shown shown = newHandOver || handOverOf_.empty()
        ? globals::OneReportEach::newAction()
        : handOverOf_.back();
    handOverOf_.insert(handOverOf_.end(), items.size(), shown);
    filesToOpen.append(items);
}

void app::OpenDocument(const QString& item)
{
    if (!appInited) {
        // The documents named at launch are one action.
        enqueue({item}, false);
        return;
    }
    handleDocument(item);
}

void app::queueDocuments(const QStringList& items)
{
    enqueue(items, true);
    // During the open step the queue is worked off there; afterwards from the event loop,
    // so whoever handed the items over never waits for a dialog they lead to, and once no
    // dialog waits for the user: a viewer opened inside its loop would come up over it.
    static const char workOff = 0;
    if (appInited)
        modalUi().whenNoModal(this, [this] { workOffQueue(); }, &workOff);
}

void app::handleDocument(const QString& item)
{
    // A name that is not UTF-8 reaches the program with U+FFFD in place of its odd bytes, and
    // no file answers to that: the file cannot be opened, which is said rather than nothing.
    if (item.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(item)) {
        std::fprintf(stderr, "kelvara: cannot open %s: its name is not UTF-8\n", qPrintable(item));
        globals::showError(2);
        return;
    }
    if (QFileInfo(item).isDir()) {
        BrowserWin::instance()->openfolder(item);
        BrowserWin::instance()->Listfolder(item);
        return;
    }
    OpenImage(item);
}

namespace {

// The new viewer comes to the front and takes the keys, also over a browser that was just
// raised.
void raiseNewViewer(qsizetype viewersBefore)
{
    if (globals::openPrevWins.size() > viewersBefore) {
        if (prevWin* viewer = globals::openPrevWins.last()) {
            viewer->raise();
            viewer->activateWindow();
        }
    }
}

} // namespace

bool app::OpenImage(const QString& given)
{
    QString file = given;
    if (file.isEmpty())
        file = modalUi().openFile(QApplication::activeWindow(), QStringLiteral("Open"), QString());
    if (file.isEmpty())
        return false;
    // A file named to be opened that is not there (gone since it was handed over, or never
    // there) is said, not passed over: whoever handed it over was told it was taken.
    if (!QFileInfo::exists(file)) {
        globals::showError(2);
        return false;
    }
    if (globals::checkIfRaw(file)) {
        RawWindow* raw = RawWindow::instance(BrowserWin::instance());
        raw->show();
        raw->NameText->setText(QFileInfo(file).fileName());
        raw->file = file;
        return true;
    }
    if (!globals::CheckImagefile(file)) {
        globals::showError(2);
        return false;
    }
    MyImporter importer;
    importer.sheetParent = BrowserWin::instance();
    // The file is held open from here on: the viewer's picture, and all a save carries of the
    // file, are read from it, whatever becomes of its name meanwhile.
    const std::shared_ptr<ViewerSource> source = ViewerSource::open(file);
    // A header that cannot be read is a file that cannot be opened, as one past the limits is
    // a picture too large: neither is a want of memory.
    if (!importer.openFileBehindSheet(file, source ? source->readPath() : QString())) {
        if (!importer.stoped)
            globals::showError(importer.noPictureError());
        return false;
    }
    // Many pictures opened at once (a whole folder's) would each take a window and its
    // picture until memory ran out.
    if (!globals::viewerFits(importer.bounds())) {
        globals::showError(1);
        return false;
    }
    // A picture read while another program wrote into the file is none of either file's.
    if (source)
        importer.unchanged = [source] { return source->readUnchanged(); };
    const qsizetype viewersBefore = globals::openPrevWins.size();
    if (globals::showPictureReducedFirst(importer, source)) {
        if (importer.stoped)
            return false;
        raiseNewViewer(viewersBefore);
        return true;
    }
    // Found written into while it was read: read no more of it now.
    if (importer.changed) {
        globals::showError(importer.noPictureError());
        return false;
    }
    importer.ShowProgress = QFileInfo(file).size() > kProgressThreshold;
    const QImage picture = importer.makePictureBehindSheet(importer.bounds());
    if (importer.stoped) {
        importer.close();
        return false;
    }
    if (picture.isNull()) {
        globals::showError(importer.noPictureError());
        return false;
    }
    globals::showPicture(picture, file, &importer, source);
    raiseNewViewer(viewersBefore);
    return true;
}

bool app::ConvertImage(const QString& given)
{
    QString file = given;
    if (file.isEmpty())
        file = modalUi().openFile(QApplication::activeWindow(), QStringLiteral("Convert Image"), QString());
    if (file.isEmpty())
        return false;
    QImage picture;
    QByteArray profile;
    PictureTags tags;
    std::shared_ptr<ViewerSource> held;
    QWidget* window = QApplication::activeWindow();
    if (globals::checkIfRaw(file)) {
        const bool finished = workBehindSheet(window, SheetWork{}, [&](const std::atomic<bool>&) {
            int width = 0;
            int height = 0;
            picture = OpenRawImage(file, width, height, RawWhiteBalanceNone, 1.0, 1.0, 1.0);
            if (!picture.isNull() && (picture.width() != width || picture.height() != height))
                picture = PictureScaler::ScaleInPixels(picture, width, height);
        });
        if (!finished)
            return false;
    } else {
        // Read from the file held open, as a viewer reads it: what the copy carries of it is
        // the file as it was read.
        held = ViewerSource::open(file);
        MyImporter importer;
        importer.sheetParent = window;
        importer.openFileBehindSheet(file, held ? held->readPath() : QString());
        if (importer.stoped)
            return false;
        if (importer.error() == PictureImporter::TooLarge) {
            globals::showError(19);
            return false;
        }
        importer.ShowProgress = QFileInfo(file).size() > kProgressThreshold;
        // The picture is only written: it keeps what the chosen format may hold of it.
        importer.setKeepsStoredPixels(true);
        if (held)
            importer.unchanged = [held] { return held->readUnchanged(); };
        picture = importer.makePictureBehindSheet();
        if (importer.stoped)
            return false;
        if (importer.changed) {
            globals::showError(importer.noPictureError());
            return false;
        }
        // Taken from the importer that decoded, so nothing is decoded twice.
        if (!picture.isNull()) {
            profile = importer.iccProfile();
            tags = importer.tags();
        }
    }
    if (picture.isNull()) {
        globals::showError(2);
        return false;
    }
    const QFileInfo source(file);
    // A camera-raw file is developed into 8-bit colour: nothing of it is kept or lost beyond that.
    StoredSource stored;
    if (held) {
        ViewerSource::keepInBackground(held);
        stored.pictureKeepsThem = true;
        stored.settle = [window, held, file, size = picture.size()](StoredSource& source) {
            const std::optional<SaveSource> read = saveSourceBehindSheet(window, *held, file);
            if (!read)
                return false;
            source.file = read->readFrom;
            source.stored = read->stored;
            source.parts = read->parts;
            source.onStoredGrid = !read->grid.isEmpty() && read->grid == size;
            source.writtenOver = [read = *read, file](const QString& path) { return writtenOver(read, path, file); };
            return true;
        };
    }
    showExportDialog(window, picture, source.dir().filePath(source.completeBaseName() + QStringLiteral(".jpg")),
                     profile, tags, stored);
    return true;
}

bool app::handlesMenuItem(const QString& name) const
{
    static const QStringList handled{QStringLiteral("AppleAboutKelvara"), QStringLiteral("ApplePreferences"),
                                     QStringLiteral("FileConvertImage"),  QStringLiteral("WindowBrowser"),
                                     QStringLiteral("WindowItem"),        QStringLiteral("FileOpen"),
                                     QStringLiteral("FileQuit")};
    return handled.contains(name);
}

void app::EnableMenuItems()
{
    for (QAction* item : {AppleAboutKelvara(), FileOpen(), ApplePreferences(), FileConvertImage(), WindowBrowser()})
        item->setEnabled(true);
    for (int i = 0; i < globals::openPrevWins.size(); ++i) {
        if (QAction* entry = WindowItem(i))
            entry->setEnabled(true);
    }
    if (windowItemText(0) == QLatin1String("None Open"))
        WindowItem(0)->setEnabled(false);
}

void app::MenuAction(const QString& name, int index)
{
    // A dialog opened while work runs behind a window's sheet would run inside the work's loop:
    // the work could not land, nor its window take input, until the dialog closed. It opens
    // once the work has ended (and any dialog then up has closed), once however often asked.
    static const QStringList opensADialog{QStringLiteral("AppleAboutKelvara"), QStringLiteral("ApplePreferences"),
                                          QStringLiteral("FileConvertImage"), QStringLiteral("FileOpen")};
    if (opensADialog.contains(name) && (workUnderWay() || modalUi().modalUp())) {
        if (waitingForWork_.contains(name))
            return;
        waitingForWork_.append(name);
        auto later = [this, name, index] {
            waitingForWork_.removeAll(name);
            MenuAction(name, index);
        };
        if (workUnderWay())
            whenWorkEnds([alive = QPointer<app>(this), later] {
                if (alive)
                    later();
            });
        else
            modalUi().whenNoModal(this, later);
        return;
    }
    if (name == QLatin1String("AppleAboutKelvara"))
        AppleAboutKelvara_Action();
    else if (name == QLatin1String("ApplePreferences"))
        ApplePreferences_Action();
    else if (name == QLatin1String("FileConvertImage"))
        FileConvertImage_Action();
    else if (name == QLatin1String("WindowBrowser"))
        WindowBrowser_Action();
    else if (name == QLatin1String("WindowItem"))
        WindowItem_Action(index);
    else if (name == QLatin1String("FileOpen"))
        FileOpen_Action();
    else if (name == QLatin1String("FileQuit"))
        Quit();
}

void app::AppleAboutKelvara_Action()
{
    aboutWin* about = aboutWin::instance();
    about->show();
    about->raise();
    about->abouting = true;
}

void app::ApplePreferences_Action()
{
    if (PreferencesWin* open = PreferencesWin::existing()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // Application-modal: a click in the browser must not change what the dialog is about.
    // A window of its own, so it can be moved aside.
    modalUi().execDialog(*PreferencesWin::instance());
}

void app::FileConvertImage_Action()
{
    ConvertImage(QString());
}

void app::WindowBrowser_Action()
{
    BrowserWin* browser = BrowserWin::instance();
    browser->show();
    browser->raise();
    browser->activateWindow();
}

void app::WindowItem_Action(int index)
{
    if (index < 0 || index >= globals::openPrevWins.size() || !globals::openPrevWins[index])
        return;
    prevWin* viewer = globals::openPrevWins[index];
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void app::FileOpen_Action()
{
    OpenImage(QString());
}

void app::Close()
{
    using namespace PrefsClass;
    SetPrefString(QStringLiteral("defCreator"), globals::defCreator);
    SetPrefString(QStringLiteral("topText"), globals::topText);
    SetPrefBoolean(QStringLiteral("preload"), globals::preload);
    SetPrefString(QStringLiteral("EditAppPath"), globals::mEditAppPath);
    SetPrefString(QStringLiteral("webemailAdd"), globals::webEmailAdd);
    SetPrefString(QStringLiteral("webauthor"), globals::webAuthor);
    SetPrefString(QStringLiteral("webtext"), globals::webText);
    SetPrefString(QStringLiteral("webtitle"), globals::webTitle);
    SetPrefBoolean(QStringLiteral("subdir"), globals::subdir);
    for (int i = 1; i <= 9; ++i)
        SetPrefString(markKey(i), globals::markString[i]);
    QString error;
    if (!WritePrefsFile(&error)) {
        std::fprintf(stderr, "kelvara: the settings were not saved: %s\n", qPrintable(error));
        // The user learns why: a settings file the program refused stays until someone acts.
        MessageRequest request;
        request.message = globals::errorText(14).message;
        request.explanation = QStringLiteral("The settings were not saved: ") + error + u'.';
        modalUi().message(nullptr, request);
    }
}

void app::UnhandledException(FailureKind kind)
{
    switch (kind) {
    case FailureKind::OutOfMemory:
    case FailureKind::NilObject:
        globals::showError(1);
        break;
    }
}

bool app::Quit()
{
    // Inside a dialog's loop the quit would close that dialog's window under it.
    if (quitting_ || modalUi().modalUp())
        return false;
    // Work behind a sheet (a save being written) ends first: its window takes no close until
    // then. The quit comes once it has ended, and the viewers may still ask then.
    if (workUnderWay()) {
        if (!quitAfterWork_) {
            quitAfterWork_ = true;
            whenWorkEnds([this] {
                quitAfterWork_ = false;
                Quit();
            });
        }
        return false;
    }
    quitting_ = true;
    // Viewers first: they may refuse, and then nothing else has closed yet.
    QList<QPointer<QWidget>> windows;
    for (const QPointer<prevWin>& viewer : globals::openPrevWins)
        windows.append(viewer.data());
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!qobject_cast<prevWin*>(window))
            windows.append(window);
    }
    for (const QPointer<QWidget>& window : windows) {
        if (!window || !window->isVisible())
            continue;
        // The About box refuses close requests (only a click ends it), but not the quit.
        if (auto* about = qobject_cast<aboutWin*>(window.data())) {
            about->closeNow();
            continue;
        }
        if (!window->close()) {
            quitting_ = false;
            return false;
        }
    }
    Close();
    exit_();
    return true;
}

bool app::eventFilter(QObject* watched, QEvent* event)
{
    // A main window that was hidden by closing may have been the last one.
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
        modalUi().whenNoModal(this, [this] { quitWhenNoMainWindow(); });
    return QObject::eventFilter(watched, event);
}

void app::quitWhenNoMainWindow()
{
    if (!appInited || quitting_)
        return;
    const BrowserWin* browser = BrowserWin::existing();
    if ((browser && browser->isVisible()) || !globals::openPrevWins.isEmpty())
        return;
    Quit();
}

} // namespace kelvara
