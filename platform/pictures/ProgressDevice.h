#pragma once

#include <QIODevice>

#include <functional>

namespace kelvara {

// A read-only view of another device that reports how far reading has come (the furthest
// byte read over the device's size) and can refuse further reads: a decoder reading through
// it can thereby be watched and aborted. It also tells whether the decoder wanted bytes that
// the device does not have, which is how a cut-off file is told from a whole one.
class ProgressDevice : public QIODevice {
public:
    // Answers true to abort; then every further read fails.
    using Report = std::function<bool(double fraction)>;

    ProgressDevice(QIODevice* source, Report report);

    bool isSequential() const override { return false; }
    qint64 size() const override { return source_->size(); }
    bool seek(qint64 pos) override;
    bool aborted() const { return aborted_; }
    // A read was asked for at the end, with nothing left to give.
    bool readAtEnd() const { return readAtEnd_; }
    // A read was given fewer bytes than it asked for.
    bool shortRead() const { return shortRead_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* source_;
    Report report_;
    qint64 furthest_ = 0;
    int lastReported_ = -1;  // in thousandths
    bool aborted_ = false;
    bool readAtEnd_ = false;
    bool shortRead_ = false;
};

} // namespace kelvara
