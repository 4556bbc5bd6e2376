#include "viewer/Redisplay.h"

#include "common/Injected.h"
#include "common/QtPoolWork.h"
#include "platform/runtime/DecodePool.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <new>
#include <optional>
#include <utility>

namespace kelvara {

namespace {

Injected<Redisplay::Runner>& runner()
{
    static Injected<Redisplay::Runner> installed([](std::function<void()> job) {
        // The picture the user asked for: ahead of a run's decodes.
        DecodePool& pool = DecodePool::shared();
        pool.start(pool.newBatch(DecodePool::Precedence::User), std::move(job));
    });
    return installed;
}

Injected<qint64> g_quickPixels(Redisplay::kQuickPixels);

} // namespace

void Redisplay::Hold::letGo()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        gone_ = true;
    }
    letGoOf_.notify_all();
}

void Redisplay::Hold::wait(const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!gone_ && !stop)
        letGoOf_.wait_for(lock, std::chrono::milliseconds(50));
}

// The making and what it holds, let go as soon as the picture is made, and at the latest when
// the job is thrown away unrun.
struct Redisplay::Holding {
    Make make;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();

    void letGo()
    {
        make = nullptr;
        hold->letGo();
    }
    ~Holding() { letGo(); }
};

struct Redisplay::State : std::enable_shared_from_this<State> {
    struct Request {
        quint64 id = 0;
        qint64 pixels = 0;
        Make make;
        Land land;
    };

    quint64 asked = 0;              // the id of the last request; only it may land
    bool running = false;           // a request's picture is being made on the runner
    quint64 runningId = 0;          // that request's id
    Land runningLand;               // and its landing
    std::shared_ptr<Hold> runningHold; // and what its making holds
    std::optional<Request> next;    // asked while one was running: started once it ends

    void start(Request request)
    {
        running = true;
        runningId = request.id;
        runningLand = std::move(request.land);
        auto holding = std::make_shared<Holding>();
        holding->make = std::move(request.make);
        runningHold = holding->hold;
        const std::weak_ptr<State> owner = weak_from_this();
        runner().get()([owner, id = request.id, pixels = request.pixels, holding] {
            QImage made;
            try {
                // The budget is asked first: a made picture of a hundred megapixels is
                // memory other work may hold now.
                const DecodePool::Admission admission = DecodePool::admit(pixels);
                if (admission)
                    runInQtsPool([&made, &holding] { made = holding->make(); });
            } catch (const std::bad_alloc&) {
                made = QImage();
            }
            holding->letGo();
            QCoreApplication* application = QCoreApplication::instance();
            if (!application)
                return;
            QMetaObject::invokeMethod(
                application,
                [owner, id, made = std::move(made)] {
                    if (const std::shared_ptr<State> state = owner.lock())
                        state->ended(id, made);
                },
                Qt::QueuedConnection);
        });
    }

    void ended(quint64 id, const QImage& made)
    {
        running = false;
        runningHold.reset();
        Land land = std::exchange(runningLand, nullptr);
        if (next) {
            // A later request waited: this picture is stale, and that one is made now.
            start(*std::exchange(next, std::nullopt));
            return;
        }
        if (id == asked && land)
            land(made);
    }
};

Redisplay::Redisplay() : state_(std::make_shared<State>()) {}

Redisplay::~Redisplay() = default;

void Redisplay::setRunner(Runner given)
{
    runner().set(std::move(given));
}

void Redisplay::setQuickPixels(qint64 pixels)
{
    g_quickPixels.set(pixels);
}

void Redisplay::ask(qint64 pixels, Make make, Land land)
{
    State& state = *state_;
    const quint64 id = ++state.asked;
    state.next.reset();
    if (pixels <= g_quickPixels.get()) {
        // A running request is superseded by this one, which lands now.
        QImage made;
        try {
            made = make();
        } catch (const std::bad_alloc&) {
            made = QImage();
        }
        land(made);
        return;
    }
    State::Request request{id, pixels, std::move(make), std::move(land)};
    if (state.running)
        state.next = std::move(request);
    else
        state.start(std::move(request));
}

void Redisplay::drop()
{
    ++state_->asked;
    state_->next.reset();
}

bool Redisplay::waiting() const
{
    return state_->next.has_value() || (state_->running && state_->runningId == state_->asked);
}

std::shared_ptr<Redisplay::Hold> Redisplay::runningHold() const
{
    return state_->running ? state_->runningHold : nullptr;
}

} // namespace kelvara
