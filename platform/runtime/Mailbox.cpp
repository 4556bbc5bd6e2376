#include "platform/runtime/Mailbox.h"

#include <mutex>

namespace kelvara {

struct Mailbox::Sender::State {
    std::mutex mutex;
    QObject* receiver = nullptr; // none once closed
};

void Mailbox::Sender::post(std::function<void()> delivery) const
{
    if (!state_)
        return;
    // Posting under the lock: the receiver cannot be closed between the look and the post.
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver)
        return;
    QMetaObject::invokeMethod(
        state_->receiver,
        [state = state_, delivery = std::move(delivery)] {
            {
                std::lock_guard open(state->mutex);
                if (!state->receiver)
                    return;
            }
            delivery();
        },
        Qt::QueuedConnection);
}

Mailbox::Mailbox(QObject* receiver)
{
    sender_.state_ = std::make_shared<Sender::State>();
    sender_.state_->receiver = receiver;
}

Mailbox::~Mailbox()
{
    std::lock_guard lock(sender_.state_->mutex);
    sender_.state_->receiver = nullptr;
}

} // namespace kelvara
