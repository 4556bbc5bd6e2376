/*
 * Keeps at most one drawer, held in a QPointer. The drawer deletes itself on close, and once it is
 * gone the pointer empties, so the next instance() call builds a new one. GetExif clears the list
 * and adds one line for each EXIFRow.
 */
#include "viewer/EXIFWin.h"

#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>

namespace kelvara {

namespace {
QPointer<EXIFWin> g_drawer;
}

EXIFWin* EXIFWin::instance(QWidget* owner)
{
    // owner counts only at creation; a later call returns the drawer under its first owner.
    if (!g_drawer)
        g_drawer = new EXIFWin(owner);
    return g_drawer;
}

EXIFWin* EXIFWin::existing()
{
    return g_drawer;
}

EXIFWin::EXIFWin(QWidget* owner) : QWidget(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("EXIFWin"));
    resize(kWidth, kHeight);
    ListBox1 = new QTreeWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(4, 4, 342, 480);
    ListBox1->setColumnCount(2);
    ListBox1->setRootIsDecorated(false);
    ListBox1->setHeaderHidden(true);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1_Open();
}

void EXIFWin::ListBox1_Open()
{
    // The value column takes whatever width the label column leaves.
    ListBox1->header()->setStretchLastSection(true);
}

void EXIFWin::GetExif(const MetadataItems& userData)
{
    ListBox1->clear();
    for (const EXIFRow& row : exifRows(userData))
        addData(row);
    // Labels and values face each other across the column border, the values keeping
    // whatever room the longest label leaves.
    ListBox1->resizeColumnToContents(0);
}

void EXIFWin::addData(const EXIFRow& row)
{
    auto* line = new QTreeWidgetItem(ListBox1, {row.label, row.value});
    line->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    line->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = ListBox1->font();
    bold.setBold(true);
    line->setFont(0, bold);
}

} // namespace kelvara
