/*
 * Builds the output names of a batch run: setName joins three leading parts, the source's base
 * name and three trailing parts, each chosen by its mode in the setting, then shortens the leading
 * side to fit a folder and turns "/" and NUL into "_". runDate and baseName supply the date text
 * and the name it starts from; exampleName previews the first name a run gives.
 */
#include "batch/BatchNaming.h"

#include "platform/runtime/CoThread.h"
#include "shell/FileTests.h"

#include <QFileInfo>

namespace kelvara {

namespace {

QString serialText(int serial, int digits)
{
    // Zero-padded to at least `digits`, never cut: serial 7 at 3 digits gives "007", 1234 gives
    // "1234".
    return QStringLiteral("%1").arg(serial, digits, 10, QLatin1Char('0'));
}

} // namespace

QString runDate(const QDate& date)
{
    return date.toString(Qt::ISODate).remove(QLatin1Char('-'));
}

QString baseName(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    const QString upToPoint = name.section(QLatin1Char('.'), 0, 0);
    return upToPoint.isEmpty() ? name : upToPoint;
}

QString setName(const QString& name, const QString& ext, int serial, const batchSetting& s, const QString& date)
{
    QString result;
    for (std::size_t k = 0; k < 3; ++k) {
        switch (s.suffixMode[k]) {
        case 0: result += s.suffixString[k]; break;
        case 1: result += date; break;
        case 2: result += serialText(serial, 1); break;
        case 3: result += serialText(serial, 2); break;
        case 4: result += serialText(serial, 3); break;
        default: break;
        }
        // Mode 5 leaves the slot empty and adds no "_" either.
        if (s.suffixMode[k] != 5 && s.nameSeparator)
            result += QLatin1Char('_');
        turn();
    }
    result += name;
    QString tail;
    for (std::size_t k = 0; k < 3; ++k) {
        switch (s.prefixMode[k]) {
        case 0: tail += s.prefixString[k]; break;
        // The extension carries its own dot, in whichever of the three trailing slots it is
        // chosen.
        case 1: tail += QLatin1Char('.') + ext; break;
        case 2: tail += date; break;
        case 3: tail += serialText(serial, 1); break;
        case 4: tail += serialText(serial, 2); break;
        case 5: tail += serialText(serial, 3); break;
        default: break;
        }
        turn();
    }
    // A source whose name is near the longest a folder takes still gets one: its own part
    // is shortened, never the extension or the numbers after it.
    result = globals::withinNameLimit(result, tail);
    // A typed "/" must not lead the file into another folder.
    result.replace(QLatin1Char('/'), QLatin1Char('_'));
    result.replace(QChar(u'\0'), QLatin1Char('_'));
    return result;
}

QString exampleName(const batchSetting& s, const QString& date)
{
    return setName(QStringLiteral("MyFile"), QStringLiteral("jpg"), 1, s, date);
}

} // namespace kelvara
