#include "batch/BatchRun.h"

#include "batch/BatchConvert.h"
#include "batch/BatchNaming.h"
#include "platform/export/FileCommit.h"
#include "platform/export/PictureExporter.h"
#include "platform/formats/ExportFormats.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "shell/CustomIcons.h"
#include "shell/FileTests.h"

#include <QDir>
#include <QFileInfo>

namespace kelvara {

namespace {

// Another program may take a free name between the look and the write: then the next one.
constexpr int kWriteAttempts = 100;

} // namespace

QString writeNewFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString wanted = QDir(folder).filePath(name);
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        const QString path = globals::getNewFile(wanted);
        if (commitFile(path, bytes, ExistingFile::Keep))
            return path;
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return QString(); // not a taken name: the folder cannot be written
    }
    return QString();
}

BatchRunResult runBatch(const BatchJob& job, const BatchRunHooks& hooks)
{
    BatchRunResult result;
    const int n = int(job.items.size());
    if (hooks.started)
        hooks.started(n);
    int serial = 0;
    for (int i = 1; i <= n; ++i) {
        const SourceItem& item = job.items[std::size_t(i - 1)];
        const int mark = item.mark >= 0 && item.mark <= 9 ? item.mark : 0;
        const batchSetting& s = job.settings[std::size_t(mark)];
        const QString ext = exportFormatExtension(s.format);
        if (!item.file.isEmpty() && !item.folder && !QFileInfo(item.file).isDir()) {
            if (const auto opened = openPicture(item.file, s)) {
                ++serial;
                const QString name = setName(baseName(item.file), ext, serial, s, job.date);
                QImage written;
                const QByteArray bytes = convertPicture(*opened, s, &written);
                const QString path = bytes.isEmpty() ? QString() : writeNewFile(job.destination, name, bytes);
                if (path.isEmpty()) {
                    ++result.failedWrites;
                } else {
                    ++result.written;
                    if (s.embedColorSyncProfile && s.colorSyncProfileMode == 1)
                        embedProfileInFile(path, installedProfile(s.colorSyncProfile));
                    globals::putIcon(written, path);
                }
                if (hooks.stopRequested && hooks.stopRequested()) {
                    modalUi().beep();
                    result.stopped = true;
                    return result;
                }
            }
        }
        if (hooks.itemDone)
            hooks.itemDone(i, n);
        turn();
    }
    return result;
}

} // namespace kelvara
