/*
 * Builds the Source group box, which picks where a run's pictures come from: the browser's cells,
 * reached through an installed accessor, or the files of a folder the user chose. Choosing a
 * folder scans it in name order, keeps in fileArray what keep_ accepts, and shows the count.
 * Switching the menu flips useBrowser and the labels. snapshot turns the current choice into
 * SourceItem entries, and hasPictures answers whether there is anything to take.
 */
#include "common/SourceGroup.h"

#include "common/FolderItemExtras.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace kelvara {

namespace {

SourceCellsAccessor& accessor()
{
    // One accessor for the whole program; an empty one makes sourceCells answer null.
    static SourceCellsAccessor instance;
    return instance;
}

int browserPictureCount()
{
    SourceCells* cells = sourceCells();
    return cells ? cells->pictureCount() : 0;
}

// The items directly inside a folder, sorted by name ignoring case, then exactly, so that runs
// are reproducible. Names that are not valid UTF-8 are left out: no path of ours could name
// them again.
QStringList folderItems(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                               QDir::Unsorted);
    names.removeIf([](const QString& name) { return name.contains(QChar::ReplacementCharacter); });
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        // When names are equal ignoring case, the exact comparison decides: Apple comes before
        // apple, and both come before banana.
        return folded != 0 ? folded < 0 : a < b;
    });
    QStringList paths;
    for (const QString& name : names)
        paths.append(QDir(folder).filePath(name));
    return paths;
}

} // namespace

void setSourceCells(SourceCellsAccessor newAccessor)
{
    accessor() = std::move(newAccessor);
}

SourceCells* sourceCells()
{
    return accessor() ? accessor()() : nullptr;
}

SourceGroup::SourceGroup(KeepTest keep, QWidget* parent) : QGroupBox(QStringLiteral("Source"), parent), keep_(std::move(keep))
{
    setObjectName(QStringLiteral("GroupBox1"));
    sourceMenu = new QComboBox(this);
    sourceMenu->setObjectName(QStringLiteral("sourceMenu"));
    sourceMenu->addItems({QStringLiteral("Browser"), QStringLiteral("Folder")});
    imgCountText = new QLabel(QStringLiteral("0 Images"), this);
    imgCountText->setObjectName(QStringLiteral("imgCountText"));
    QFont small = imgCountText->font();
    small.setPixelSize(10);
    imgCountText->setFont(small);
    selectButton = new QPushButton(QStringLiteral("Select"), this);
    selectButton->setObjectName(QStringLiteral("selectButton"));
    selectButton->setEnabled(false);
    sourceText = new QLabel(this);
    sourceText->setObjectName(QStringLiteral("sourceText"));
    sourceText->setTextFormat(Qt::PlainText);
    QFont path = sourceText->font();
    path.setPixelSize(11);
    sourceText->setFont(path);

    auto* layout = new QGridLayout(this);
    layout->addWidget(sourceMenu, 0, 0);
    layout->addWidget(imgCountText, 0, 1);
    layout->addWidget(selectButton, 0, 2);
    layout->addWidget(sourceText, 1, 0, 1, 3);
    layout->setColumnStretch(1, 1);

    // Connected after the design values, so making the group runs no handler.
    connect(sourceMenu, &QComboBox::currentIndexChanged, this, &SourceGroup::sourceMenu_Change);
    connect(selectButton, &QPushButton::clicked, this, &SourceGroup::selectButton_Action);
}

void SourceGroup::showCount(int count)
{
    imgCountText->setText(QString::number(count) + QStringLiteral(" Images"));
}

void SourceGroup::open()
{
    useBrowser = true;
    showCount(browserPictureCount());
}

void SourceGroup::chooseSource(const QString& folder)
{
    // Each call takes a new number; a later call raises scan_, which tells this one to stop.
    const quint64 mine = ++scan_;
    fileArray.clear();
    // With no folder given the user is asked; a folder given is only cleaned, not checked.
    source = folder.isEmpty() ? modalUi().chooseFolder(window(), QString()) : QDir::cleanPath(folder);
    // A cancelled choice leaves the list cleared above and a dash for the path.
    if (source.isEmpty()) {
        sourceText->setText(QStringLiteral("-"));
        showCount(0);
        return;
    }
    QPointer<SourceGroup> self(this);
    const QStringList items = folderItems(source);
    // The window closed, or a newer choice took over the list: this scan is over. Anything
    // that may run the event loop or a handler can bring that about.
    const auto superseded = [&] { return !self || scan_ != mine; };
    for (const QString& item : items) {
        // Without a keep test nothing is kept, so the count shows 0.
        const bool kept = keep_ && keep_(item);
        if (superseded())
            return;
        if (kept)
            fileArray.append(item);
        // Qt signals only a real index change, so this runs sourceMenu_Change on the first item,
        // or after the user switched back to Browser mid-scan.
        sourceMenu->setCurrentIndex(1);
        if (superseded())
            return;
        turn();
        if (superseded())
            return;
    }
    // The path and count are shown only when the scan finished without being superseded.
    sourceText->setText(FolderItemExtras::PosixPath(source));
    showCount(int(fileArray.size()));
}

void SourceGroup::selectButton_Action()
{
    chooseSource(QString());
}

void SourceGroup::sourceMenu_Change()
{
    // Index 1 is Folder, by the order of addItems.
    const bool folderMode = sourceMenu->currentIndex() == 1;
    // Sent before the mode and labels change.
    emit modeChanging(folderMode);
    if (folderMode) {
        useBrowser = false;
        selectButton->setEnabled(true);
        // Returning to Folder shows the earlier choice and its list again rather than scanning
        // anew.
        if (source.isEmpty()) {
            sourceText->setText(QStringLiteral("-"));
            showCount(0);
        } else {
            sourceText->setText(FolderItemExtras::PosixPath(source));
            showCount(int(fileArray.size()));
        }
        return;
    }
    useBrowser = true;
    selectButton->setEnabled(false);
    sourceText->clear();
    showCount(browserPictureCount());
}

bool SourceGroup::hasPictures() const
{
    // In browser mode the cells are asked each time, so a changed browser counts at once.
    return useBrowser ? browserPictureCount() != 0 : !fileArray.isEmpty();
}

std::vector<SourceItem> SourceGroup::snapshot() const
{
    std::vector<SourceItem> items;
    if (!useBrowser) {
        // Folder files go in as non-folders with mark 0.
        for (const QString& file : fileArray)
            items.push_back({file, false, 0});
        return items;
    }
    SourceCells* cells = sourceCells();
    if (!cells)
        return items;
    const int n = cells->bilder();
    // Cells are numbered from 1 to bilder() inclusive.
    for (int i = 1; i <= n; ++i)
        items.push_back({cells->cellFile(i), cells->cellIsFolder(i), cells->cellMark(i)});
    return items;
}

} // namespace kelvara
