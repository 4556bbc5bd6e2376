/*
 * Builds the information window's sixteen label and value rows and fills them from describeFile,
 * run through workBehindSheet. Next and Previous walk `files`, keeping `current` and the two
 * buttons' enabled state in step. The EXIF button toggles a drawer that is a child of the window.
 * Opening it widens the window by the drawer's width and pins it to the right edge; closing it
 * narrows the window again. While `showingexif` is set, each describe refreshes the drawer.
 */
#include "viewer/DescriptionWin.h"

#include "common/SharedWindow.h"
#include "shell/WorkBehindSheet.h"
#include "viewer/DescriptionWinRows.h"
#include "viewer/EXIFWin.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace kelvara {

namespace {


constexpr int kRowHeight = 20;
constexpr int kButtonTop = 466;
constexpr int kButtonWidth = 69;
constexpr int kButtonHeight = 26;

QPushButton* button(const QString& text, QWidget* parent, int left)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
    // Only OK, made default below, answers Enter; the other buttons never take the default role
    // when focused.
    b->setAutoDefault(false);
    return b;
}

} // namespace

DescriptionWin* DescriptionWin::instance()
{
    return SharedWindow<DescriptionWin>::instance([] { return new DescriptionWin; });
}

DescriptionWin* DescriptionWin::existing()
{
    return SharedWindow<DescriptionWin>::existing();
}

DescriptionWin::DescriptionWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("DescriptionWin"));
    setWindowTitle(QStringLiteral("Image Description"));
    resize(kWidth, kHeight);
    setMinimumSize(64, 64);

    GroupBox1 = new QGroupBox(QStringLiteral("File"), this);
    GroupBox1->setGeometry(20, 14, 455, 100);
    GroupBox2 = new QGroupBox(QStringLiteral("Image"), this);
    GroupBox2->setGeometry(20, 126, 457, 331);
    // Positions inside each group, taken from the window's own coordinates.
    for (int row = 0; row < FileDescription::kRows; ++row) {
        // Rows are placed in window coordinates less the group's origin, (20, 14) or (20, 126).
        // Row 1 sits at y 62 in File, and row 2 at y 30 in Image.
        if (row < 2)
            addRow(row, GroupBox1, 36 - 20, 94, 142 - 20, 317, 44 + 32 * row - 14);
        else
            addRow(row, GroupBox2, 36 - 20, 160, 208 - 20, 251, 156 + 21 * (row - 2) - 126);
    }

    PushButton4 = button(QStringLiteral("EXIF"), this, 20);
    PushButton3 = button(QStringLiteral("Previous"), this, 236);
    PushButton2 = button(QStringLiteral("Next"), this, 317);
    PushButton1 = button(QStringLiteral("OK"), this, 406);
    PushButton1->setDefault(true);
    // Next and Previous stay hidden until init finds more than one file.
    PushButton2->hide();
    PushButton3->hide();
    connect(PushButton1, &QPushButton::clicked, this, &DescriptionWin::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &DescriptionWin::PushButton2_Action);
    connect(PushButton3, &QPushButton::clicked, this, &DescriptionWin::PushButton3_Action);
    connect(PushButton4, &QPushButton::clicked, this, &DescriptionWin::PushButton4_Action);
}

void DescriptionWin::addRow(int row, QWidget* group, int labelLeft, int labelWidth, int valueLeft, int valueWidth, int top)
{
    auto* label = new QLabel(descriptionLabels().at(row), group);
    label->setGeometry(labelLeft, top, labelWidth, kRowHeight);
    auto* value = new QLabel(QStringLiteral("-"), group);
    value->setGeometry(valueLeft, top, valueWidth, kRowHeight);
    // File names and profile names are outside text: never rich text.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Both lists grow in row order, so describe can take valueText[row] as the value label of that
    // row.
    LableText.append(label);
    valueText.append(value);
}

void DescriptionWin::init()
{
    current = 0;
    const bool several = files.size() > 1;
    PushButton3->setVisible(several);
    PushButton2->setVisible(several);
    PushButton3->setEnabled(false);
    PushButton2->setEnabled(true);
    if (!files.isEmpty())
        describe(files.first());
}

void DescriptionWin::GetImageDescription(const QString& file)
{
    files.clear();
    // init with an empty list hides Next and Previous and describes nothing, so only `file` is
    // shown.
    init();
    describe(file);
}

void DescriptionWin::describe(const QString& file)
{
    // Reading a big file's metadata (every chunk of a PNG of hundreds of megabytes) takes a
    // while: the window answers meanwhile. A Stop leaves the rows as they were.
    FileDescription description;
    // The work writes `description` by reference, and the rows are set only after it returns true.
    if (!workBehindSheet(this, SheetWork{}, [&](const std::atomic<bool>&) { description = describeFile(file); }))
        return;
    for (int row = 0; row < FileDescription::kRows; ++row)
        valueText[row]->setText(description.values[size_t(row)]);
    // A file that is no picture clears the camera data too: the drawer never lists one
    // file's data beside another file's name.
    metadata = description.metadata;
    // An open drawer is refilled, so it follows the file shown.
    if (showingexif)
        EXIFWin::instance(this)->GetExif(metadata);
}

void DescriptionWin::PushButton1_Action()
{
    closeDrawer();
    close();
}

// Escape, and the window's own close, which QDialog turns into a rejection.
void DescriptionWin::reject()
{
    closeDrawer();
    QDialog::reject();
}

void DescriptionWin::PushButton2_Action()
{
    const int last = int(files.size()) - 1;
    // Example with three files at index 1: files[2] is shown, current becomes 2, which equals
    // last, and Next is disabled.
    if (current < last) {
        if (current == 0)
            PushButton3->setEnabled(true);
        describe(files[current + 1]);
        ++current;
    }
    if (current == last)
        PushButton2->setEnabled(false);
}

void DescriptionWin::PushButton3_Action()
{
    const int last = int(files.size()) - 1;
    // Mirrors Next: leaving the last file enables Next again, and reaching index 0 disables
    // Previous.
    if (current > 0) {
        if (current == last)
            PushButton2->setEnabled(true);
        describe(files[current - 1]);
        --current;
    }
    if (current == 0)
        PushButton3->setEnabled(false);
}

void DescriptionWin::PushButton4_Action()
{
    if (showingexif)
        closeDrawer();
    else
        showDrawer();
}

void DescriptionWin::showDrawer()
{
    EXIFWin* drawer = EXIFWin::instance(this);
    drawer->GetExif(metadata);
    showingexif = true;
    // The drawer opens on the right, the window growing by its width.
    resize(width() + EXIFWin::kWidth, height());
    // With the window 507 high and the drawer 487 high, placeDrawer centres the drawer 10 pixels
    // down.
    placeDrawer();
    drawer->show();
}

void DescriptionWin::closeDrawer()
{
    // A second call finds the flag cleared and does nothing.
    if (!showingexif)
        return;
    showingexif = false;
    if (EXIFWin* drawer = EXIFWin::existing())
        drawer->close();
    // The window never becomes narrower than its 64-pixel minimum.
    resize(qMax(minimumWidth(), width() - EXIFWin::kWidth), height());
}

void DescriptionWin::placeDrawer()
{
    if (EXIFWin* drawer = EXIFWin::existing())
        drawer->setGeometry(width() - EXIFWin::kWidth, qMax(0, (height() - EXIFWin::kHeight) / 2), EXIFWin::kWidth, EXIFWin::kHeight);
}

void DescriptionWin::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Keeps the drawer on the right edge through any resize, including the user's.
    placeDrawer();
}

} // namespace kelvara
