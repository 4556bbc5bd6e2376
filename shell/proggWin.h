#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kelvara {

// The program's one progress sheet: "Progress:", a bar, a count text and Stop.
//
// The stop request does not live here but in the job (ProgressJob): the sheet only knows the
// jobs that showed it, and Stop sets the request of the one that showed it last and is still
// running. So a job whose current item outlasts the sheet's self-close still finds its request
// at its next poll, and a job that starts later starts clear.
class proggWin : public QDialog {
    Q_OBJECT
public:
    ~proggWin() override;

    // The open sheet, or a new one from its design when none is open.
    static proggWin* instance();
    // The open sheet, or none; never makes one.
    static proggWin* current();

    // How long the sheet stays after Stop (1000 ms); tests shorten it.
    static void setTimer1Period(int milliseconds);
    static int timer1Period();

    QLabel* StaticText1;
    QProgressBar* ProgressBar1;
    QPushButton* PushButton1;
    QLabel* StaticText2;
    QTimer* Timer1;

    // Stop: the running job's request is set and the sheet closes itself a period later;
    // each press arms the timer again.
    void PushButton1_Action();
    void Timer1_Action();

    // Escape presses Stop rather than closing the sheet.
    void reject() override;

    // At most this many repaints a second, however fast a job counts: each one is a round
    // trip to the display.
    static constexpr int kPaintsPerSecond = 30;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    proggWin();
    friend class ProgressJob;
    void attach(const std::shared_ptr<bool>& request);
    // Called before the bar takes a new value: lets the change be painted now, or holds
    // painting back until the pace allows it; the last change is always painted.
    void paced(int value);
    void paintHeldBack();

    QTimer* paceTimer_ = nullptr;
    std::int64_t lastPaint_ = 0;
    bool painted_ = false; // lastPaint_ holds a time

    std::vector<std::weak_ptr<bool>> drivers_; // the jobs that showed the sheet, oldest first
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

    // Shows the sheet (making it when none is open), window-modal on parent when given,
    // else on its own in front of the program's windows, and lets its Stop reach this job.
    void show(QWidget* parent = nullptr);
    void setMaximum(int maximum);
    void setValue(int value);
    void setText(const QString& text);
    // The user pressed Stop while this job drove the sheet.
    bool stoping() const { return *request_; }
    // Closes the sheet (for every job that drives it).
    void close();

private:
    std::shared_ptr<bool> request_;
};

// A counted job's hooks onto its sheet: the bar runs to n with the text "k of n", and the
// job's stop check reads the sheet's Stop. Each job's own hook type takes them member by member.
struct ProgressCountHooks {
    std::function<void(int n)> started;     // bar to n, text "0 of n"
    std::function<void(int k, int n)> done; // bar at k, text "k of n"
    std::function<bool()> stopRequested;
};
// The hooks refer to progress, which must outlive the run.
ProgressCountHooks countingHooks(ProgressJob& progress);

} // namespace kelvara
