#include "shell/FileTests.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <sys/stat.h>

namespace kelvara::globals {

namespace {

// Only regular files: opening a FIFO or a device to look at it could hang.
bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool CheckImagefile(const QString& file)
{
    if (!isRegularFile(file))
        return false;
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

bool checkIfRaw(const QString& file)
{
    static const char* const kExtensions[] = {"bay", "bmq", "cr2", "crw", "cs1", "dc2", "dcr", "fff", "k25", "kdc",
                                              "mos", "mrw", "nef", "orf", "pef", "raf", "rdc", "srf", "x3f"};
    const QString last = QFileInfo(file).fileName().right(3);
    for (const char* extension : kExtensions) {
        if (last.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace kelvara::globals
