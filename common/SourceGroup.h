#pragma once

#include <QGroupBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace kelvara {

// What a source reads of the browser's grid: its counts and its cells, numbered from 1.
class SourceCells {
public:
    virtual ~SourceCells() = default;
    // Cells that stand for pictures.
    virtual int pictureCount() const = 0;
    // Every cell, folders included.
    virtual int bilder() const = 0;
    virtual QString cellFile(int i) const = 0;
    virtual bool cellIsFolder(int i) const = 0;
    virtual int cellMark(int i) const = 0;
};

// The open browser's cells, or none when no browser is open. Installed by the browser.
using SourceCellsAccessor = std::function<SourceCells*()>;
void setSourceCells(SourceCellsAccessor accessor);
SourceCells* sourceCells();

// One item of a run: a file (none for an empty cell), whether it is a folder, and its mark.
struct SourceItem {
    QString file;
    bool folder = false;
    int mark = 0;
};

// The "Source" group of the batch, index-sheet, web-gallery and slide-show dialogs: the
// pictures of the browser's folder ("Browser") or the picture files directly inside a chosen
// folder ("Folder"). Each dialog holds its own group; nothing is shared between them.
class SourceGroup : public QGroupBox {
    Q_OBJECT
public:
    // `keep` tells the files a folder source takes.
    using KeepTest = std::function<bool(const QString& file)>;
    explicit SourceGroup(KeepTest keep, QWidget* parent = nullptr);

    QString source;          // the folder last chosen or handed over; empty for none
    bool useBrowser = true;  // browser mode
    QStringList fileArray;   // the kept files of `source`, in the folder's order

    QComboBox* sourceMenu = nullptr; // "Browser", "Folder"
    QLabel* imgCountText = nullptr;
    QPushButton* selectButton = nullptr;
    QLabel* sourceText = nullptr;

    // The dialog's open step: browser mode, with the browser's picture count.
    void open();
    // Makes `folder` the source; without one the user is asked for a folder.
    void chooseSource(const QString& folder);
    void selectButton_Action();
    void sourceMenu_Change();

    // Whether "OK" has anything to work on: the browser's pictures in browser mode, the
    // kept files in folder mode.
    bool hasPictures() const;
    // What a run starting now works on: the browser's cells as they are now, or the kept
    // files (unmarked). A run keeps this list, so a later change of the browser's folder
    // cannot mix two folders into one run.
    std::vector<SourceItem> snapshot() const;

signals:
    // Raised at the start of each change of mode, before the group's own steps.
    void modeChanging(bool folderMode);

private:
    void showCount(int count);
    KeepTest keep_;
    quint64 scan_ = 0; // bumped by each chooseSource: an older scan then leaves off
};

} // namespace kelvara
