/*
 * Builds the gallery's HTML page as ASCII text with a CR after every line: a head with the title
 * and, for popups, the window script, an optional header table, then a table of thumbnail cells
 * laid out in rows. Each entry is "NAME WIDTH HEIGHT", as the gallery writes it, with a name from
 * cleanedName that holds no spaces. isOwnPage recognises a page by the exact bytes makePage always
 * writes first.
 */
#include "presentation/WebPage.h"

#include <QUrl>

#include <algorithm>

namespace kelvara::WebPage {

namespace {

// The only line end the page uses.
const QChar kCr(u'\r');

// Every line of the page goes in through here, so no line ends in a line feed.
void addTag(QString& text, const QString& tag)
{
    text += tag;
    text += kCr;
}

// The double quote around attribute values.
QString SIT()
{
    return QStringLiteral("\"");
}

// The value is not escaped here; callers pass escaped text or percent-encoded names.
QString quoted(const QString& value)
{
    return SIT() + value + SIT();
}

// Characters that become '_' in a cleaned file name, as well as the C0 controls and the range from
// DEL through the C1 controls.
bool isUnsafeInName(char32_t c)
{
    switch (c) {
    case U'<': case U'>': case U'"': case U'\'': case U'&': case U'\\':
    case U'%': case U'#': case U'?': case U'`':
    case 0x2028: case 0x2029: // line separators end a script line
        return true;
    default:
        return c < 0x20 || (c >= 0x7F && c < 0xA0);
    }
}

// LF, CR and the two Unicode separators each count as a break.
bool isLineBreak(const QString& text, qsizetype i)
{
    const QChar c = text[i];
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// The popup script centres a window of w x h on the screen, with its corner clamped at 0.
// popupScript joins these lines with CR.
const QStringList kScript = {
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

// The author's own text goes in as typed (it is page content and may hold markup); only
// characters beyond ASCII become references, so the page stays ASCII.
QString typedText(const QString& text)
{
    QString out;
    // Works per code point, so "é" becomes "&#233;" and a surrogate pair becomes one reference.
    for (const char32_t c : text.toUcs4()) {
        if (c > 0x7F)
            out += QStringLiteral("&#") + QString::number(quint32(c)) + u';';
        else
            out += QChar(char16_t(c));
    }
    return out;
}

// The text's line breaks as "<BR>" (a CR LF pair is one break), the rest as page text.
QString textLine(const QString& text)
{
    QString line;
    qsizetype start = 0;
    // The loop runs to i == size, so the last segment also ends in "<BR>". For "a\r\nb" this gives
    // "a<BR>b<BR>". An LF followed by CR counts as two breaks.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text, i))
            continue;
        line += typedText(text.mid(start, i - start));
        line += QStringLiteral("<BR>");
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    return line;
}

void addCell(QString& page, const PageOptions& options, const QString& entry)
{
    // Missing fields read as 0, which makes the popup size -2 x -1.
    const QStringList fields = entry.split(u' ');
    const QString name = fields.value(0);
    const QString url = urlName(name);
    // The popup window is sized two pixels narrower and one lower than the image. A 640 x 480
    // image calls newWindow with 638, 479.
    const int pw = fields.value(1).toInt() - 2;
    const int ph = fields.value(2).toInt() - 1;
    const QString font = htmlText(options.font);
    addTag(page, QStringLiteral("<td>"));
    addTag(page, QStringLiteral("<font face=") + quoted(font) + QStringLiteral(" size=") + quoted(QStringLiteral("1")) +
                     QStringLiteral(">"));
    addTag(page, QStringLiteral("<center>"));
    const QString image = QStringLiteral("<img src=") + quoted(QStringLiteral("thumbnails/") + url) +
                          QStringLiteral(" border=") + quoted(QStringLiteral("0")) + QStringLiteral("></a>");
    if (options.popupWindows)
        addTag(page, QStringLiteral("<a href=") +
                         quoted(QStringLiteral("JavaScript:newWindow('images/") + url + QStringLiteral("','popup',") +
                                QString::number(pw) + u',' + QString::number(ph) + QStringLiteral(",'')")) +
                         u'>' + image);
    else
        addTag(page, QStringLiteral("<a href=images/") + url + u'>' + image);
    if (options.showNames) {
        addTag(page, QStringLiteral("<BR>"));
        addTag(page, htmlText(name));
    }
    addTag(page, QStringLiteral("</center>"));
    addTag(page, QStringLiteral("</font>"));
    addTag(page, QStringLiteral("</td>"));
}

} // namespace

// Gives the JPEG name of a source. "a&b c.tif" becomes "a_b_c.jpg", and everything from the first
// dot is dropped, so "my.photo.raw" gives "my.jpg".
QString cleanedName(const QString& fileName)
{
    // NFC makes a decomposed letter with a ring or diaeresis one character, so the replacements
    // below find it.
    const QString nfc = fileName.normalized(QString::NormalizationForm_C);
    const qsizetype dot = nfc.indexOf(u'.');
    QString name = (dot < 0 ? nfc : nfc.left(dot)) + QStringLiteral(".jpg");
    name.replace(u' ', u'_');
    name.replace(QChar(0xE5), u'a');
    name.replace(QChar(0xE4), u'a');
    name.replace(QChar(0xF6), u'o');
    name.replace(QChar(0xC5), u'A');
    name.replace(QChar(0xC4), u'A');
    name.replace(QChar(0xD6), u'O');
    QString cleaned;
    // Other letters beyond ASCII stay as they are.
    for (const char32_t c : name.toUcs4()) {
        if (isUnsafeInName(c))
            cleaned += u'_';
        else
            cleaned += QString::fromUcs4(&c, 1);
    }
    return cleaned;
}

// Escapes markup characters, turns controls into spaces and writes non-ASCII as numeric
// references, so "Tom & Jerry" becomes "Tom &amp; Jerry".
QString htmlText(const QString& text)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'&': out += QStringLiteral("&amp;"); continue;
        case U'<': out += QStringLiteral("&lt;"); continue;
        case U'>': out += QStringLiteral("&gt;"); continue;
        case U'"': out += QStringLiteral("&quot;"); continue;
        case U'\'': out += QStringLiteral("&#39;"); continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F)
            out += u' ';
        else if (c > 0x7F)
            out += QStringLiteral("&#") + QString::number(quint32(c)) + u';';
        else
            out += QChar(char16_t(c));
    }
    return out;
}

QString urlName(const QString& name)
{
    // UTF-8 percent-encoding keeps "(" and ")" so that numbered names like "a(1).jpg" stay
    // readable.
    return QString::fromLatin1(QUrl::toPercentEncoding(name, "()"));
}

QString popupScript()
{
    return kScript.join(kCr);
}

// A column count below 1 counts as 1. For example, 7 entries in 3 columns give 3 rows.
int rowCount(int count, int columns)
{
    const int c = std::max(columns, 1);
    return count <= 0 ? 0 : (count + c - 1) / c;
}

int cellsInRow(int count, int columns, int row)
{
    const int c = std::max(columns, 1);
    // For 7 entries in 3 columns, row 2 gets 7 - 6 = 1 cell, and a row past the end gets 0.
    return std::clamp(count - row * c, 0, c);
}

QString consTop(const PageOptions& options)
{
    QString top;
    addTag(top, QStringLiteral("<head>"));
    addTag(top, QString());
    // The title, the author and the address are plain text wherever they go; only the Text
    // field is the author's own markup.
    addTag(top, QStringLiteral("<title>") + htmlText(options.title) + QStringLiteral("</title>"));
    if (options.popupWindows) {
        addTag(top, QString());
        addTag(top, QString());
        addTag(top, popupScript());
        addTag(top, QString());
        addTag(top, QString());
    }
    addTag(top, QStringLiteral("</head>"));
    addTag(top, QStringLiteral("<body bgcolor=") + quoted(QStringLiteral("#ffffff")) + u'>');
    addTag(top, QStringLiteral("<center>"));
    // With all four fields empty there is no header table, and the page goes straight on with
    // makePage's own "<center>".
    if (options.title.isEmpty() && options.text.isEmpty() && options.author.isEmpty() && options.mail.isEmpty())
        return top;
    addTag(top, QStringLiteral("<table border=") + quoted(QStringLiteral("0")) + QStringLiteral(" cellpadding=") +
                    quoted(QStringLiteral("5")) + QStringLiteral(" cellspacing=") + quoted(QStringLiteral("2")) +
                    QStringLiteral(" width=") + quoted(QStringLiteral("100%")) + QStringLiteral(" bgcolor=") +
                    quoted(QStringLiteral("#F0F0F0")) + u'>');
    addTag(top, QStringLiteral("<tr>"));
    addTag(top, QStringLiteral("<td>"));
    addTag(top, QStringLiteral("<font face=") + quoted(htmlText(options.font)) + QStringLiteral(" size=") +
                    quoted(htmlText(options.size)) + u'>');
    if (!options.text.isEmpty())
        addTag(top, textLine(options.text));
    // Once any field is set, the "by" and mailto lines are written, even when the author or mail
    // is empty.
    addTag(top, QStringLiteral("by <B>") + htmlText(options.author) + QStringLiteral("</B>, "));
    const QString mail = htmlText(options.mail);
    addTag(top, QStringLiteral("<A href=") + quoted(QStringLiteral("mailto:") + mail) + u'>' + mail +
                    QStringLiteral("</A>"));
    addTag(top, QStringLiteral("</font>"));
    addTag(top, QStringLiteral("</td>"));
    addTag(top, QStringLiteral("</tr>"));
    addTag(top, QStringLiteral("</table>"));
    addTag(top, QStringLiteral("</center>"));
    addTag(top, QStringLiteral("<p>"));
    return top;
}

QByteArray makePage(const PageOptions& options, const QStringList& entries)
{
    QString page;
    addTag(page, QStringLiteral("<html>"));
    page += consTop(options);
    addTag(page, QStringLiteral("<center>"));
    // With a border, cells are spaced 2 pixels apart; without one, 8.
    addTag(page, QStringLiteral("<table border=") + quoted(options.border ? QStringLiteral("1") : QStringLiteral("0")) +
                     QStringLiteral(" cellpadding=") + quoted(QStringLiteral("0")) + QStringLiteral(" cellspacing=") +
                     quoted(QString::number(options.border ? 2 : 8)) + QStringLiteral(" width=") +
                     quoted(QStringLiteral("180")) + u'>');
    const int n = int(entries.size());
    const int rows = rowCount(n, options.columns);
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        addTag(page, QStringLiteral("<tr valign=") + quoted(QStringLiteral("top")) + u'>');
        // k advances once per cell, and the cells of all rows add up to n, so every entry is used
        // exactly once.
        for (int c = cellsInRow(n, options.columns, r); c > 0; --c)
            addCell(page, options, entries[k++]);
        addTag(page, QStringLiteral("</tr>"));
    }
    addTag(page, QStringLiteral("</table>"));
    addTag(page, QStringLiteral("</center>"));
    addTag(page, QStringLiteral("</body>"));
    addTag(page, QStringLiteral("</html>"));
    // Everything above is ASCII: texts and names went in as references and escapes.
    return page.toLatin1();
}

bool isOwnPage(const QByteArray& bytes)
{
    // These are the first bytes makePage writes: "<html>", "<head>" and an empty line, each ended
    // by CR, then "<title>". writeGalleryPage reads the first 64 bytes of a file and replaces it
    // only when they match.
    return bytes.startsWith("<html>\r<head>\r\r<title>");
}

} // namespace kelvara::WebPage
