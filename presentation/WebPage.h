#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The web gallery's names and page, apart from any window.
namespace kelvara::WebPage {

// The gallery name of a source file: its NFC form, the part before the first "." with ".jpg"
// appended, blanks and the Swedish letters made plain ("Åsa är på ön.tif" gives
// "Asa_ar_pa_on.jpg"). Characters that could end an attribute, a script string or a URL
// before it is decoded (< > " ' & \ % # ?, the backquote, control characters and line
// separators) become "_" too; other letters stay.
QString cleanedName(const QString& fileName);

// Text for the page: markup characters as entities, every character beyond ASCII as a
// numeric reference, control characters as blanks. The page stays ASCII whatever was typed.
QString htmlText(const QString& text);
// A gallery name as a relative URL: ASCII letters, digits, "-._~()" as they are, everything
// else as percent-encoded UTF-8.
QString urlName(const QString& name);

// What the page shows, as the dialog had it when the run started.
struct PageOptions {
    QString title;
    QString text;
    QString author;
    QString mail;
    QString font = QStringLiteral("Verdana");
    QString size = QStringLiteral("2");
    bool popupWindows = true; // "Open Images in a New Window"
    bool showNames = true;    // "Show File Name"
    bool border = false;      // "Border"
    int columns = 4;
};

// The pop-up script of the page's head: 17 lines joined by carriage returns.
QString popupScript();

// The head and the header block.
QString consTop(const PageOptions& options);
// The whole page: lines ended by a carriage return alone, no declaration, ASCII. `entries`
// holds "NAME WIDTH HEIGHT" per image in gallery order.
QByteArray makePage(const PageOptions& options, const QStringList& entries);

// Rows of a table of `count` cells in `columns` per row (a count of columns below 1 counts
// as 1), and the number of cells in row `row` (0-based).
int rowCount(int count, int columns);
int cellsInRow(int count, int columns, int row);

// Whether a file's bytes start as a page of ours does, so that it may be replaced.
bool isOwnPage(const QByteArray& bytes);

} // namespace kelvara::WebPage
