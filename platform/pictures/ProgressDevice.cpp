/*
 * Wraps another device for reading: each read first puts the source at this device's own position,
 * notes short reads and reads at the end, and moves the furthest byte reached forward. Progress
 * goes to the report in thousandths, and an answer of true makes this and every later read fail.
 */
#include "platform/pictures/ProgressDevice.h"

namespace kelvara {

ProgressDevice::ProgressDevice(QIODevice* source, Report report) : source_(source), report_(std::move(report))
{
    // Unbuffered, so every read the decoder asks for reaches readData.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool ProgressDevice::seek(qint64 pos)
{
    return QIODevice::seek(pos) && source_->seek(pos);
}

qint64 ProgressDevice::readData(char* data, qint64 maxSize)
{
    if (aborted_)
        return -1;
    // The source's position may have moved apart from this device's.
    if (source_->pos() != pos() && !source_->seek(pos()))
        return -1;
    const qint64 read = source_->read(data, maxSize);
    if (read < maxSize)
        shortRead_ = true;
    if (read == 0 && maxSize > 0)
        readAtEnd_ = true;
    if (read <= 0)
        return read;
    furthest_ = qMax(furthest_, pos() + read);
    const qint64 total = size();
    if (report_ && total > 0) {
        // A report per thousandth at most: enough for a bar and for Stop to be seen.
        const int thousandths = int(qMin<qint64>(1000, furthest_ * 1000 / total));
        if (thousandths != lastReported_) {
            lastReported_ = thousandths;
            if (report_(thousandths / 1000.0)) {
                aborted_ = true;
                return -1;
            }
        }
    }
    return read;
}

} // namespace kelvara
