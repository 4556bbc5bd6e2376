/*
 * Pins the page generator in WebPage byte for byte: the popup script, whole pages with and without
 * the header block, how pictures are split into rows and cells, the cleaned picture names, the
 * escaping that keeps every byte ASCII, and the check that recognises the generator's own pages.
 * Expected pages are built as lists of lines and joined by the local helpers the same way the
 * generator joins its output, so a mismatch shows up in a single line. Each picture entry handed
 * to makePage is a file name, a width and a height separated by spaces.
 */
#include "presentation/WebPage.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::WebPage;

namespace {

// Joins the expected lines the way makePage ends its lines: every line, the last one included,
// gets a carriage return after it. An empty QString contributes a bare '\r', which is how the
// blank lines in the expected pages are written.
QByteArray lines(const QStringList& page)
{
    QByteArray bytes;
    for (const QString& line : page)
        bytes += line.toLatin1() + '\r';
    return bytes;
}

// The seventeen lines of the popup script as popupScript returns them; the 491 characters checked
// below are these lines plus the sixteen separators between them.
const QStringList kScriptLines = {
    QStringLiteral("<script language=\"JavaScript\">"),
    QStringLiteral("function newWindow(mypage,myname,w,h,features) {"),
    QStringLiteral("  if(screen.width){"),
    QStringLiteral("  var winl = (screen.width-w)/2;"),
    QStringLiteral("  var wint = (screen.height-h)/2;"),
    QStringLiteral("  }else{winl = 0;wint =0;}"),
    QStringLiteral("  if (winl < 0) winl = 0;"),
    QStringLiteral("  if (wint < 0) wint = 0;"),
    QStringLiteral("  var settings = 'height=' + h + ',';"),
    QStringLiteral("  settings += 'width=' + w + ',';"),
    QStringLiteral("  settings += 'top=' + wint + ',';"),
    QStringLiteral("  settings += 'left=' + winl + ',';"),
    QStringLiteral("  settings += features;"),
    QStringLiteral("  win = window.open(mypage,myname,settings);"),
    QStringLiteral("  win.window.focus();"),
    QStringLiteral("}"),
    QStringLiteral("</script>"),
};

// Expected lines of one picture cell; the "<BR>" and name lines are added only for a non-empty
// name, which is how the tests model showNames switched off.
QStringList cell(const QString& link, const QString& name)
{
    QStringList c = {QStringLiteral("<td>"), QStringLiteral("<font face=\"Verdana\" size=\"1\">"), QStringLiteral("<center>"),
                     link};
    if (!name.isEmpty())
        c << QStringLiteral("<BR>") << name;
    c << QStringLiteral("</center>") << QStringLiteral("</font>") << QStringLiteral("</td>");
    return c;
}

// Closing lines of the gallery table and the page, which every page ends with.
QStringList tableEnd()
{
    return {QStringLiteral("</table>"), QStringLiteral("</center>"), QStringLiteral("</body>"), QStringLiteral("</html>")};
}

int occurrences(const QByteArray& page, const char* what)
{
    return int(page.count(what));
}

} // namespace

TEST(WebPageTest, PopupScriptIsSeventeenLinesOf491Characters)
{
    // The split yields exactly these seventeen lines only if the script has no trailing '\r'; a
    // trailing one would add an empty element and fail the comparison.
    EXPECT_EQ(popupScript().size(), 491);
    EXPECT_EQ(popupScript().split(u'\r'), kScriptLines);
}

TEST(WebPageTest, PageWithHeaderBlockAndPopupsIsByteForByte)
{
    // All four header fields are set, so the page gets the grey header table; the other options
    // keep their defaults, which give popup windows, shown names and both pictures in one row.
    PageOptions options;
    options.title = QStringLiteral("My Web Gallery");
    // Expected as the single line "Summer<BR>Lake<BR>": every text line, the last one too, is
    // followed by "<BR>".
    options.text = QStringLiteral("Summer\nLake");
    options.author = QStringLiteral("Ann");
    options.mail = QStringLiteral("ann@example.org");
    QStringList expected = {QStringLiteral("<html>"), QStringLiteral("<head>"), QString(),
                            QStringLiteral("<title>My Web Gallery</title>"), QString(), QString()};
    expected << kScriptLines << QString() << QString();
    expected << QStringLiteral("</head>") << QStringLiteral("<body bgcolor=\"#ffffff\">") << QStringLiteral("<center>")
             << QStringLiteral("<table border=\"0\" cellpadding=\"5\" cellspacing=\"2\" width=\"100%\" bgcolor=\"#F0F0F0\">")
             << QStringLiteral("<tr>") << QStringLiteral("<td>") << QStringLiteral("<font face=\"Verdana\" size=\"2\">")
             << QStringLiteral("Summer<BR>Lake<BR>") << QStringLiteral("by <B>Ann</B>, ")
             << QStringLiteral("<A href=\"mailto:ann@example.org\">ann@example.org</A>") << QStringLiteral("</font>")
             << QStringLiteral("</td>") << QStringLiteral("</tr>") << QStringLiteral("</table>") << QStringLiteral("</center>")
             << QStringLiteral("<p>") << QStringLiteral("<center>")
             << QStringLiteral("<table border=\"0\" cellpadding=\"0\" cellspacing=\"8\" width=\"180\">")
             << QStringLiteral("<tr valign=\"top\">");
    // The popup size is the picture size less two in width and one in height: "500 375" gives
    // 498,374 and "640 480" gives 638,479. The name "x(1).jpg" goes into the link unchanged.
    expected << cell(QStringLiteral("<a href=\"JavaScript:newWindow('images/beach_1.jpg','popup',498,374,'')\">"
                                    "<img src=\"thumbnails/beach_1.jpg\" border=\"0\"></a>"),
                     QStringLiteral("beach_1.jpg"));
    expected << cell(QStringLiteral("<a href=\"JavaScript:newWindow('images/x(1).jpg','popup',638,479,'')\">"
                                    "<img src=\"thumbnails/x(1).jpg\" border=\"0\"></a>"),
                     QStringLiteral("x(1).jpg"));
    expected << QStringLiteral("</tr>") << tableEnd();

    const QByteArray page = makePage(options, {QStringLiteral("beach_1.jpg 500 375"), QStringLiteral("x(1).jpg 640 480")});
    EXPECT_EQ(page, lines(expected));
    // Lines are separated by '\r' alone, never '\n', and the page ends with the closing html line
    // and its separator.
    EXPECT_FALSE(page.contains('\n'));
    EXPECT_TRUE(page.endsWith("</html>\r"));
}

TEST(WebPageTest, PageWithoutHeaderBlockPlainLinksBorderAndNoNames)
{
    PageOptions options;
    // With no title, text, author or mail there is no header table, so the body's "<center>" is
    // followed directly by the gallery's; without popups the head has no script and the href is
    // unquoted, border turns border="0" into "1", and one column puts each picture in its own row.
    options.popupWindows = false;
    options.showNames = false;
    options.border = true;
    options.columns = 1;
    QStringList expected = {QStringLiteral("<html>"), QStringLiteral("<head>"), QString(), QStringLiteral("<title></title>"),
                            QStringLiteral("</head>"), QStringLiteral("<body bgcolor=\"#ffffff\">"), QStringLiteral("<center>"),
                            QStringLiteral("<center>"),
                            QStringLiteral("<table border=\"1\" cellpadding=\"0\" cellspacing=\"2\" width=\"180\">")};
    for (const char* name : {"a.jpg", "b.jpg"}) {
        const QString n = QString::fromLatin1(name);
        expected << QStringLiteral("<tr valign=\"top\">")
                 << cell(QStringLiteral("<a href=images/") + n + QStringLiteral("><img src=\"thumbnails/") + n +
                             QStringLiteral("\" border=\"0\"></a>"),
                         QString())
                 << QStringLiteral("</tr>");
    }
    expected << tableEnd();
    EXPECT_EQ(makePage(options, {QStringLiteral("a.jpg 10 10"), QStringLiteral("b.jpg 10 10")}), lines(expected));
}

TEST(WebPageTest, TitleAloneStillWritesTheHeaderBlockWithEmptyAuthorAndMail)
{
    PageOptions options;
    options.title = QStringLiteral("My Web Gallery");
    // Only a title and no pictures: an empty author and mail still write the "by" line and the
    // mailto link, while the empty text writes no line before them.
    const QByteArray page = makePage(options, {});
    EXPECT_TRUE(page.contains("<font face=\"Verdana\" size=\"2\">\rby <B></B>, \r<A href=\"mailto:\"></A>\r</font>\r"));
    EXPECT_EQ(occurrences(page, "<tr"), 1); // the header's row; the table has none
}

TEST(WebPageTest, RowsAndCells)
{
    struct Case {
        int n;
        int columns;
        std::vector<int> cells;
    };
    // Each case is a picture count, a column count and the expected cells per row: 5 in 4 columns
    // gives rows of 4 and 1, 4 in 5 columns a single row of 4, no pictures no rows, and 0 columns
    // behaves like one column, so 3 pictures make three rows of one.
    const Case cases[] = {{5, 4, {4, 1}}, {8, 4, {4, 4}}, {4, 5, {4}}, {0, 4, {}}, {3, 0, {1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " in " << c.columns);
        // Asserted first so that a wrong row count stops the case before the page and cellsInRow
        // are compared row by row.
        ASSERT_EQ(rowCount(c.n, c.columns), int(c.cells.size()));
        PageOptions options;
        options.columns = c.columns;
        QStringList entries;
        for (int i = 0; i < c.n; ++i)
            entries << QStringLiteral("p%1.jpg 100 100").arg(i);
        const QByteArray page = makePage(options, entries);
        const QList<QByteArray> rows = page.split('\r');
        std::vector<int> seen;
        // Each gallery row line opens a new counter and each "<td>" after it adds one; a "<td>"
        // before the first row is skipped by the empty check.
        for (const QByteArray& line : rows) {
            if (line == "<tr valign=\"top\">")
                seen.push_back(0);
            else if (line == "<td>" && !seen.empty())
                ++seen.back();
        }
        EXPECT_EQ(seen, c.cells);
        for (int r = 0; r < int(c.cells.size()); ++r)
            EXPECT_EQ(cellsInRow(c.n, c.columns, r), c.cells[std::size_t(r)]);
    }
}

TEST(WebPageTest, CleanedNames)
{
    // The same name in decomposed form, each accented letter written as a base letter followed by
    // a combining mark; it must clean to the same result as the composed form.
    const QString nfd = QString::fromUtf8("A\u030Asa a\u0308r pa\u030A o\u0308n.tif");
    struct Case {
        QString source;
        QString cleaned;
    };
    // Everything from the first dot on is replaced by ".jpg" ("my.photo.tif" gives "my.jpg", a
    // name without a dot gains the extension); spaces, the marks of the seventh case, tab, DEL and
    // the line separator each become one underscore; the accented letters of the first case lose
    // their accents, while "é" and the parentheses of the last case survive.
    const Case cases[] = {
        {QString::fromUtf8("Åsa är på ön.tif"), QStringLiteral("Asa_ar_pa_on.jpg")},
        {nfd, QStringLiteral("Asa_ar_pa_on.jpg")},
        {QStringLiteral("My Photo 2.psd"), QStringLiteral("My_Photo_2.jpg")},
        {QStringLiteral("my.photo.tif"), QStringLiteral("my.jpg")},
        {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.jpg")},
        {QStringLiteral("noext"), QStringLiteral("noext.jpg")},
        {QStringLiteral("a<b>\"c'd&e%f#g?h`i\\j.png"), QStringLiteral("a_b__c_d_e_f_g_h_i_j.jpg")},
        {QStringLiteral("tab\there\x7f.jpg"), QStringLiteral("tab_here_.jpg")},
        {QString::fromUtf8("line\u2028break.jpg"), QStringLiteral("line_break.jpg")},
        {QString::fromUtf8("café (2).jpg"), QString::fromUtf8("café_(2).jpg")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanedName(c.source), c.cleaned) << qPrintable(c.source);
}

TEST(WebPageTest, HostileNamesNeverReachThePageRawAndTheTextStaysMarkup)
{
    // Apostrophe, spaces, quotes, angle brackets and percent sign each become one underscore, but
    // "é" is kept, so the page itself still has to encode it.
    const QString name = cleanedName(QString::fromUtf8("Tom's \"best\" <pic> 100% é.jpg"));
    ASSERT_EQ(name, QString::fromUtf8("Tom_s__best___pic__100__é.jpg"));
    PageOptions options;
    options.title = QStringLiteral("My <i>trip</i>");
    options.text = QString::fromUtf8("<b>Smörgås</b> & 😀");
    options.author = QStringLiteral("O'Hara");
    options.mail = QStringLiteral("me@example.org");
    const QByteArray page = makePage(options, {name + QStringLiteral(" 640 480")});
    // Every byte below 0x80: whatever the inputs, the page is pure ASCII.
    for (const char byte : page)
        ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
    // In link targets non-ASCII is percent-encoded UTF-8, "é" becoming %C3%A9; in the visible name
    // below it becomes the decimal reference &#233;.
    EXPECT_TRUE(page.contains("<a href=\"JavaScript:newWindow('images/Tom_s__best___pic__100__%C3%A9.jpg','popup',638,479,'')\">"
                              "<img src=\"thumbnails/Tom_s__best___pic__100__%C3%A9.jpg\" border=\"0\"></a>\r"));
    EXPECT_TRUE(page.contains("\rTom_s__best___pic__100__&#233;.jpg\r"));
    // The Text field is page content: markup stays markup, only non-ASCII is referenced. The
    // title and the author are plain text.
    EXPECT_TRUE(page.contains("<title>My &lt;i&gt;trip&lt;/i&gt;</title>"));
    // The emoji, beyond the 16-bit range, becomes one reference to its code point 128512 rather
    // than two, and the text's '&' stays a raw '&'.
    EXPECT_TRUE(page.contains("\r<b>Sm&#246;rg&#229;s</b> & &#128512;<BR>\r"));
    // The author's apostrophe becomes &#39;.
    EXPECT_TRUE(page.contains("by <B>O&#39;Hara</B>, "));
    EXPECT_TRUE(page.contains("<A href=\"mailto:me@example.org\">me@example.org</A>"));

    // Without popups the same percent-encoded name appears in the unquoted href.
    options.popupWindows = false;
    EXPECT_TRUE(makePage(options, {name + QStringLiteral(" 640 480")})
                    .contains("<a href=images/Tom_s__best___pic__100__%C3%A9.jpg><img"));
}

TEST(WebPageTest, TitleAuthorAndMailCannotEndTheirElementOrAttribute)
{
    PageOptions options;
    // The title tries to close its own element, the author tries to close "<B>", and the mail
    // tries to end the href attribute with a quote and add a handler.
    options.title = QString::fromUtf8("</title><script>alert(1)</script>Åsa");
    options.author = QStringLiteral("</B><script>alert(2)</script>");
    options.mail = QStringLiteral("me@example.org\" onmouseover=\"alert(3)");
    const QByteArray page = makePage(options, {});
    EXPECT_FALSE(page.contains("<script>alert"));
    EXPECT_TRUE(page.contains("<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#197;sa</title>\r"));
    EXPECT_TRUE(page.contains("by <B>&lt;/B&gt;&lt;script&gt;alert(2)&lt;/script&gt;</B>, \r"));
    // In the mail, '"' becomes &quot; both in the href and in the link text, so the attribute
    // cannot be ended early.
    EXPECT_TRUE(page.contains("<A href=\"mailto:me@example.org&quot; onmouseover=&quot;alert(3)\">"
                              "me@example.org&quot; onmouseover=&quot;alert(3)</A>\r"));
    // The only title element is the page's own.
    EXPECT_EQ(page.count("</title>"), 1);
}

TEST(WebPageTest, TextLineBreaksOfEveryKindBecomeOneLine)
{
    PageOptions options;
    // LF, CRLF, CR and the paragraph separator U+2029; CRLF counts as one break, giving the same
    // single "<BR>" between the words as the others.
    for (const QString& text : {QStringLiteral("Summer\nLake"), QStringLiteral("Summer\r\nLake"), QStringLiteral("Summer\rLake"),
                                QString::fromUtf8("Summer\u2029Lake")}) {
        options.text = text;
        EXPECT_TRUE(makePage(options, {}).contains("\rSummer<BR>Lake<BR>\r")) << qPrintable(text);
    }
}

TEST(WebPageTest, OwnPagesAreKnownByTheirOpeningLines)
{
    // A default page from makePage is recognised; a page with the same opening tags but '\n'
    // separators and another title is not, and neither is an empty array.
    EXPECT_TRUE(isOwnPage(makePage(PageOptions(), {})));
    EXPECT_FALSE(isOwnPage("<html>\n<head>\n\n<title>mine</title>\n"));
    EXPECT_FALSE(isOwnPage(""));
}
