#pragma once

#include <QImage>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvara {

// Makes a viewer's shown picture (its picture scaled to a zoom, matched to the display) off
// the window's thread, so that zooming or editing a big picture leaves the window answering.
// One picture is made at a time; a request made meanwhile waits and supersedes any request
// before it, so only the last one asked lands, and a made picture that is no longer the last
// one asked is let go unseen. Work on a small picture is quick and is made at once.
//
// Owned by its viewer, on the GUI thread: nothing lands once it is gone.
class Redisplay {
public:
    // Makes the picture, off the GUI thread (at once for small work).
    using Make = std::function<QImage()>;
    // Shows the made picture (null when it could not be made), on the GUI thread.
    using Land = std::function<void(const QImage& made)>;
    // Where the work runs: the program's decoding pool by default. Tests hold it back.
    using Runner = std::function<void(std::function<void()> job)>;

    Redisplay();
    ~Redisplay();
    Redisplay(const Redisplay&) = delete;
    Redisplay& operator=(const Redisplay&) = delete;

    // An empty runner restores the pool.
    static void setRunner(Runner runner);
    // Work on at most this many pixels is done at once on the GUI thread: about 2 MP, scaled
    // and matched in a few milliseconds on a slow core. Tests set 0 to send all work to the
    // runner, or more to have it all done at once.
    static constexpr qint64 kQuickPixels = 2'000'000;
    static void setQuickPixels(qint64 pixels);

    // Asks for a picture whose making touches `pixels` pixels and holds `pixels` more at most
    // (asked of the decoding budget before it is made). Supersedes every earlier request.
    void ask(qint64 pixels, Make make, Land land);
    // Nothing asked so far lands (what is shown was replaced another way).
    void drop();
    // A request has not landed yet.
    bool waiting() const;

    // What a picture being made holds (the picture it is made from), let go once the making
    // ends or is never begun.
    struct Hold {
        void letGo();
        // Waits until the making let go, or Stop. On a worker, never on the window's thread:
        // the making may take a while.
        void wait(const std::atomic<bool>& stop);

    private:
        std::mutex mutex_;
        std::condition_variable letGoOf_;
        bool gone_ = false;
    };
    // The running making's hold, or none when nothing is being made off the window's thread.
    std::shared_ptr<Hold> runningHold() const;

private:
    struct Holding;
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kelvara
