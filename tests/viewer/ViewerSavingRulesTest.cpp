/*
 * Checks three rules of the viewer's saving code, each against a table or a built list. They cover
 * how a new extension goes onto a file name, where and how large a picture lands on a printed
 * page, and how rows of a file list that point at a renamed file take the new path.
 */
#include "viewer/ViewerSaving.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kelvara::test {

TEST(SetNameRuleTest, ReplacesThreeAndFourLetterExtensionsAndAddsOtherwise)
{
    // The rows expect a last extension of three or four letters to be replaced and any other to be
    // kept, with the new one added: ".ps" and ".gz" stay, while ".tiff" and ".pntg" go.
    const struct {
        const char* name;
        const char* extension;
        const char* expected;
    } rows[] = {
        {"beach.jpg", "png", "beach.png"},
        {"beach.tiff", "jpg", "beach.jpg"},
        {"beach.pntg", "tif", "beach.tif"},
        {"scan.ps", "jpg", "scan.ps.jpg"},
        {"scan.ps", "tif", "scan.ps.tif"},
        {"Untitled", "tif", "Untitled.tif"},
        {"Untitled.jpg", "pntg", "Untitled.pntg"},
        {"Untitled.pntg", "png", "Untitled.png"},
        {"archive.tar.gz", "jpg", "archive.tar.gz.jpg"},
        {"a.b", "jpg", "a.b.jpg"},
        {".abc", "png", ".png"}, // the whole name is an extension
    };
    for (const auto& row : rows) {
        EXPECT_EQ(setNameRule(QString::fromUtf8(row.name), QString::fromUtf8(row.extension)),
                  QString::fromUtf8(row.expected))
            << row.name << " + " << row.extension;
    }
}

TEST(PrintPlacementTest, CentresAtTheResolutionsPercent)
{
    // percent is 72 / dpi as a whole percent, and the size is the picture at that percent. At 300
    // dpi that is 24, and 3000 × 0.24 = 720; at 350 dpi it is 20.57, expected as 20. A dpi of 0 or
    // below prints at 100.
    const struct {
        QSize picture;
        int dpi;
        QSizeF page;
        double percent;
        double width, height;
        int x, y;
        bool tooBig;
    } rows[] = {
        {{3000, 2000}, 300, {800, 600}, 24, 720, 480, 40, 60, false},
        {{3000, 2000}, 300, {595, 842}, 24, 720, 480, -62, 181, true},
        {{3000, 2000}, 300, {720, 480}, 24, 720, 480, 0, 0, false},
        {{3000, 2000}, 300, {720, 479.5}, 24, 720, 480, 0, 0, true},
        {{1000, 500}, 350, {612, 792}, 20, 200, 100, 206, 346, false},
        {{100, 100}, 72, {612, 792}, 100, 100, 100, 256, 346, false},
        {{100, 100}, 0, {612, 792}, 100, 100, 100, 256, 346, false},
        {{100, 100}, -5, {612, 792}, 100, 100, 100, 256, 346, false},
        {{101, 51}, 144, {200, 200}, 50, 50.5, 25.5, 74, 87, false},
        {{7200, 3600}, 7200, {612, 792}, 1, 72, 36, 270, 378, false},
        // Above 7200 ppi the whole per cent is 0: the picture is printed at 72 / dpi exactly.
        {{9600, 4800}, 9600, {612, 792}, 0.75, 72, 36, 270, 378, false},
        {{14400, 7200}, 14400, {612, 792}, 0.5, 72, 36, 270, 378, false},
    };
    // x and y centre the picture and are truncated: (200 − 50.5) / 2 = 74.75 gives 74. They go
    // negative when the picture is wider than the page. tooBig is set once either side passes the
    // page, even by half a point.
    for (const auto& row : rows) {
        const PrintPlacement place = printPlacement(row.picture, row.dpi, row.page);
        EXPECT_DOUBLE_EQ(place.percent, row.percent) << row.dpi;
        EXPECT_DOUBLE_EQ(place.width, row.width) << row.dpi;
        EXPECT_DOUBLE_EQ(place.height, row.height) << row.dpi;
        EXPECT_EQ(place.x, row.x) << row.dpi << " " << row.page.width();
        EXPECT_EQ(place.y, row.y) << row.dpi << " " << row.page.height();
        EXPECT_EQ(place.tooBig, row.tooBig) << row.dpi << " " << row.page.width();
    }
}

TEST(RetargetListRowsTest, RowsOfTheOldPathOnlyTakeTheNewPathAndName)
{
    QTreeWidget list;
    list.setColumnCount(2);
    // Two rows share the old path, one has the same name in another folder, and one has another
    // name. Only the two exact path matches change, so 2 is expected.
    const QStringList paths = {QStringLiteral("/p/photo.gif"), QStringLiteral("/p/other.gif"),
                               QStringLiteral("/q/photo.gif"), QStringLiteral("/p/photo.gif")};
    for (const QString& path : paths)
        list.addTopLevelItem(new QTreeWidgetItem({path.section(QLatin1Char('/'), -1), path}));

    EXPECT_EQ(retargetListRows(&list, QStringLiteral("/p/photo.gif"), QStringLiteral("/p/photo.png")), 2);
    const QStringList expected = {QStringLiteral("/p/photo.png"), QStringLiteral("/p/other.gif"),
                                  QStringLiteral("/q/photo.gif"), QStringLiteral("/p/photo.png")};
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        EXPECT_EQ(list.topLevelItem(i)->text(1), expected[i]);
        EXPECT_EQ(list.topLevelItem(i)->text(0), expected[i].section(QLatin1Char('/'), -1));
    }
    // A null list changes nothing and counts 0.
    EXPECT_EQ(retargetListRows(nullptr, QStringLiteral("/a"), QStringLiteral("/b")), 0);
}

} // namespace kelvara::test
