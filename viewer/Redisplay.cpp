#include "viewer/Redisplay.h"

#include "common/Injected.h"
#include "common/QtPoolWork.h"
#include "platform/runtime/DecodePool.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <new>
#include <optional>
#include <utility>

namespace kelvara {

namespace {

Injected<Redisplay::Runner>& runner()
{
    static Injected<Redisplay::Runner> installed([](std::function<void()> job) {
        DecodePool& pool = DecodePool::shared();
        pool.start(pool.newBatch(), std::move(job));
    });
    return installed;
}

Injected<qint64> g_quickPixels(Redisplay::kQuickPixels);

} // namespace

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
    std::optional<Request> next;    // asked while one was running: started once it ends

    void start(Request request)
    {
        running = true;
        runningId = request.id;
        runningLand = std::move(request.land);
        const std::weak_ptr<State> owner = weak_from_this();
        runner().get()([owner, id = request.id, pixels = request.pixels, make = std::move(request.make)] {
            QImage made;
            try {
                // The budget is asked first: a made picture of a hundred megapixels is
                // memory other work may hold now.
                const DecodePool::Admission admission = DecodePool::admit(pixels);
                if (admission)
                    runInQtsPool([&made, &make] { made = make(); });
            } catch (const std::bad_alloc&) {
                made = QImage();
            }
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

} // namespace kelvara
