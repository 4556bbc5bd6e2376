#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace kelvara {

// Hands results from worker threads to an object on the GUI thread. A worker keeps a Sender,
// which stays safe to use after the mailbox and its receiver are gone: what is posted then
// goes nowhere.
class Mailbox {
public:
    class Sender {
    public:
        // Any thread: runs `delivery` on the receiver's thread, unless the mailbox has closed
        // by then.
        void post(std::function<void()> delivery) const;

    private:
        friend class Mailbox;
        struct State;
        std::shared_ptr<State> state_;
    };

    // On the receiver's thread; the mailbox must not outlive the receiver.
    explicit Mailbox(QObject* receiver);
    // Closes: nothing posted reaches the receiver after this.
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    Sender sender() const { return sender_; }

private:
    Sender sender_;
};

} // namespace kelvara
