#include "browser/InfoTags.h"

#include "browser/BrowserWin.h"
#include "common/FolderItemExtras.h"
#include "common/HelpTags.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/FailureGuard.h"
#include "shell/FileTests.h"
#include "shell/globals.h"
#include "common/DescriptionText.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

namespace kelvara {

namespace {

const QStringList& descriptionLines()
{
    static const QStringList labels = {
        QStringLiteral("Codec Name: "),       QStringLiteral("Codec Type: "),
        QStringLiteral("Depth: "),            QStringLiteral("Width: "),
        QStringLiteral("Height: "),           QStringLiteral("Horizontal Resolution: "),
        QStringLiteral("Vertical Resolution: "), QStringLiteral("Spatial Quality: "),
        QStringLiteral("Temporal Quality: "), QStringLiteral("Vendor: "),
        QStringLiteral("Version: "),          QStringLiteral("Revision Level: "),
        QStringLiteral("Frame Count: "),
    };
    return labels;
}

constexpr int kWidthLine = 3;
constexpr int kHeightLine = 4;

QString displayName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

QString infoTagText(const QString& path, int mark)
{
    return infoTagText(path, mark, mark >= 1 && mark <= 9 ? globals::markString[std::size_t(mark)] : QString());
}

QString infoTagText(const QString& path, int mark, const QString& markName)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    QStringList lines;
    lines << QStringLiteral("File Name: ") + displayName(path);
    // A folder has no length of its own (its directory block says nothing to the user).
    lines << QStringLiteral("File Size: ") + globals::CalcSize(info.isFile() ? info.size() : 0);
    lines << QStringLiteral("File Path: ") + FolderItemExtras::PosixPath(path);
    if (mark >= 1 && mark <= 9)
        lines << QStringLiteral("Mark: %1 - %2").arg(mark).arg(markName);

    PictureImporter importer;
    if (importer.openFile(path)) {
        if (const auto description = importer.imageDescription()) {
            // Raw files are described as their developed picture would be, so their size says
            // nothing about the file.
            const bool raw = globals::checkIfRaw(path);
            const auto values = descriptionValues(*description);
            lines << QString();
            for (int i = 0; i < int(values.size()); ++i) {
                if (raw && (i == kWidthLine || i == kHeightLine))
                    continue;
                lines << descriptionLines()[i] + values[std::size_t(i)];
            }
        }
        if (const auto profile = profileName(importer.iccProfile()))
            lines << QStringLiteral("ColorSync Profile: ") + *profile;
    }
    return lines.join(u'\n');
}

void InfoTagRest::enter(const QString& file, std::int64_t now)
{
    file_ = file;
    armed_ = true;
    due_ = now + kRestTicks;
}

void InfoTagRest::move(std::int64_t now)
{
    if (armed_)
        due_ = now + kRestTicks;
}

void InfoTagRest::cancel()
{
    armed_ = false;
    file_.clear();
}

int InfoTagRest::msLeft(std::int64_t now) const
{
    return int(std::max<std::int64_t>(1, (due_ - now) * 1000 / 60));
}

bool InfoTagRest::fire(std::int64_t now)
{
    if (!armed_ || now < due_)
        return false;
    armed_ = false;
    return true;
}

bool mayShowInfoTag(const InfoTagScene& scene)
{
    const QPoint p = scene.pointer;
    const QRect& g = scene.grid;
    // Strictly inside: the grid's edge pixels belong to the browser's frame.
    const bool overGrid = g.left() < p.x() && p.x() < g.left() + g.width() && g.top() < p.y() &&
        p.y() < g.top() + g.height();
    return scene.browserActive && scene.programActive && overGrid && scene.cellUnchanged;
}

// The browser's side: the grid's hover reports arm the rest; helpTimer only wakes the
// browser, the clock decides.

void BrowserWin::connectInfoTags()
{
    helpTimer->setSingleShot(true);
    helpTimer->setTimerType(Qt::PreciseTimer);
    connect(helpTimer, &QTimer::timeout, this, &BrowserWin::helpTimer_Action);
    connect(Canvas1, &GridCanvas::cellEntered, this, &BrowserWin::pic_MouseEnter);
    connect(Canvas1, &GridCanvas::cellMoved, this, [this](int index, QPoint at) { pic_MouseMove(index, at.x(), at.y()); });
    connect(Canvas1, &GridCanvas::cellExited, this, &BrowserWin::pic_MouseExit);
    connect(Canvas1, &GridCanvas::cellPressed, this, [this](int index) { pic_MouseExit(index); });
    // The tag floats above every window: it goes with the grid it describes, and when the
    // program leaves the front.
    connect(Canvas1, &QObject::destroyed, [] { HelpTags::HideTag(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            HelpTags::HideTag();
    });
}

void BrowserWin::pic_MouseEnter(int index)
{
    if (index < 1 || index > bilder())
        return;
    currentHelp_ = index;
    infoTagRest_.enter(pic(index).file, clock().ticks());
    helpTimer->start(infoTagRest_.msLeft(clock().ticks()));
}

void BrowserWin::pic_MouseMove(int, int, int)
{
    if (!infoTagRest_.armed())
        return;
    infoTagRest_.move(clock().ticks());
    helpTimer->start(infoTagRest_.msLeft(clock().ticks()));
}

void BrowserWin::pic_MouseExit(int)
{
    HelpTags::HideTag();
    helpTimer->stop();
    infoTagRest_.cancel();
    currentHelp_ = 0;
}

void BrowserWin::helpTimer_Action()
{
    const std::int64_t now = clock().ticks();
    if (!infoTagRest_.fire(now)) {
        // Woken before the rest is over (a timer may run a little early).
        if (infoTagRest_.armed())
            helpTimer->start(infoTagRest_.msLeft(now));
        return;
    }
    if (!mayShowInfoTag(infoTagScene(infoTagRest_.file())))
        return;
    readInfoTag(infoTagRest_.file());
}

InfoTagScene BrowserWin::infoTagScene(const QString& file)
{
    InfoTagScene scene;
    scene.browserActive = isVisible() && isActiveWindow();
    scene.programActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    scene.pointer = mapFromGlobal(QCursor::pos());
    scene.grid = QRect(Canvas1->mapTo(this, QPoint(0, 0)), Canvas1->size());
    scene.cellUnchanged = currentHelp_ >= 1 && currentHelp_ <= bilder() && pic(currentHelp_).file == file;
    return scene;
}

bool BrowserWin::infoTagStillDue(const QString& file)
{
    // Found by file, never by place: the cell under the pointer must still show the file the
    // rest was for, and no entry may have come since.
    InfoTagScene scene = infoTagScene(file);
    scene.cellUnchanged = scene.cellUnchanged && !infoTagRest_.armed() && !file.isEmpty() && infoTagRest_.file() == file;
    return mayShowInfoTag(scene);
}

void BrowserWin::readInfoTag(const QString& file)
{
    // Describing a file reads its metadata, which for some formats means walking the whole
    // file: done on a worker, and the tag shows when it lands.
    const int mark = currentHelp_ >= 1 && currentHelp_ <= bilder() ? pic(currentHelp_).mark : 0;
    const QString markName = mark >= 1 && mark <= 9 ? globals::markString[std::size_t(mark)] : QString();
    ++infoTagReads_;
    DecodePool::awaited().start(infoTagBatch_, [this, file, mark, markName, sender = infoTagMail_.sender()] {
        QString text;
        guarded("describing a file", [&] { text = infoTagText(file, mark, markName); });
        sender.post([this, file, text] {
            --infoTagReads_;
            if (text.isEmpty() || !infoTagStillDue(file))
                return;
            const QPoint pointer = QCursor::pos();
            HelpTags::HideTag();
            HelpTags::ShowTag(pointer.x(), pointer.y(), text);
        });
    });
}

} // namespace kelvara
