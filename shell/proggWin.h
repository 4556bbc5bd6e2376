#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kelvara {

// The progress sheet: "Progress:", a bar, a count text and Stop.
//
// Each running job has a sheet of its own (ProgressJob makes it), so two runs at once (a batch
// and a folder load, long work in two viewers) each keep theirs: one ending closes only its
// own, and Stop reaches the job of the sheet it was pressed on and no other. The stop request
// lives in the job, which reads it at its next poll however long its current item takes.
class proggWin : public QDialog {
    Q_OBJECT
public:
    ~proggWin() override;

    // The sheet shown last of those still open, or none; never makes one.
    static proggWin* current();

    // How long the sheet stays after Stop (1000 ms); tests shorten it.
    static void setTimer1Period(int milliseconds);
    static int timer1Period();

    QLabel* StaticText1;
    QProgressBar* ProgressBar1;
    QPushButton* PushButton1;
    QLabel* StaticText2;
    QTimer* Timer1;

    // Stop: the sheet's job's request is set, and a period later the sheet closes itself
    // unless the job still runs: it then stays, saying "Stopping...", until the job ends
    // (an item under way finishes before the job reads its request). Each press arms the
    // timer again.
    void PushButton1_Action();
    void Timer1_Action();
    // The sheet's job read its Stop and is finishing what is under way.
    bool finishing() const { return finishing_; }

    // Escape presses Stop rather than closing the sheet.
    void reject() override;

    // At most this many repaints a second, however fast a job counts: each one is a round
    // trip to the display.
    static constexpr int kPaintsPerSecond = 30;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit proggWin(const std::shared_ptr<bool>& request);
    friend class ProgressJob;
    // Called before the bar takes a new value: lets the change be painted now, or holds
    // painting back until the pace allows it; the last change is always painted.
    void paced(int value);
    void paintHeldBack();

    QTimer* paceTimer_ = nullptr;
    std::int64_t lastPaint_ = 0;
    bool painted_ = false; // lastPaint_ holds a time

    std::weak_ptr<bool> job_; // the request of the job that showed the sheet
    bool finishing_ = false;
};

// A long job's side of the progress sheet. The job holds one for its run; it carries the
// job's stop request and reaches the sheet through the accessor at each call. Setting the
// bar or the text and reading the request never make a sheet.
//
//     ProgressJob progress;
//     progress.show();
//     progress.setMaximum(n);
//     for (...) { ...; progress.setValue(i); turn(); if (progress.stoping()) { ...; progress.close(); return; } }
//     progress.close();
class ProgressJob {
public:
    ProgressJob();
    ProgressJob(const ProgressJob&) = delete;
    ProgressJob& operator=(const ProgressJob&) = delete;

    // Ends the job's run: its sheet goes.
    ~ProgressJob();

    // Shows the job's sheet (making it when it has none open), window-modal on parent when
    // given, else on its own in front of the program's windows.
    void show(QWidget* parent = nullptr);
    // Shows the job's sheet as a window of its own, modal to none: a run of many pictures
    // leaves the program's other windows to the user while it works. The window manager keeps
    // it above `owner`'s window (the one the run belongs to), so a click there never buries
    // its Stop; without an owner it stands on its own.
    void showPlain(QWidget* owner = nullptr);
    void setMaximum(int maximum);
    void setValue(int value);
    void setText(const QString& text);
    // The user pressed Stop while this job drove the sheet.
    bool stoping() const { return *request_; }
    // Closes the job's sheet (no other).
    void close();
    // The job's open sheet, or none.
    proggWin* sheet() const;

private:
    void showSheet(QWidget* parent, Qt::WindowModality modality, QWidget* owner = nullptr);
    static void placeClear(proggWin* shown);
    std::shared_ptr<bool> request_;
    QPointer<proggWin> sheet_;
};

// Where a sheet first placed at `wanted` (its frame) goes so that it covers none of `others`
// (the frames of the sheets already up, whose Stop must stay at hand) and stays on `screen`:
// below them, else above them, else beside them.
QPoint sheetClearOf(const QRect& wanted, const QList<QRect>& others, const QRect& screen);

// A counted job's hooks onto its sheet: the bar runs to n with the text "k of n", and the
// job's stop check reads the sheet's Stop. Each job's own hook type takes them member by member.
struct ProgressCountHooks {
    std::function<void(int n)> started;     // bar to n, text "0 of n"
    std::function<void(int n)> sized;       // bar to n, the text left as it is
    std::function<void(int k, int n)> done; // bar at k, text "k of n"
    std::function<bool()> stopRequested;
};
// The hooks refer to progress, which must outlive the run.
ProgressCountHooks countingHooks(ProgressJob& progress);

} // namespace kelvara
