#pragma once

#include <functional>
#include <initializer_list>
#include <list>
#include <memory>

namespace veltrona {

// A cancellation flag shared between a task handle and the work it started. Qt has no task
// cancellation of its own: long waits (network replies, sleeps) register a hook that ends them
// early, and every step checks the flag before it starts.
class Cancellation {
public:
    Cancellation();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void check() const;

    // Runs `hook` (on the cancelling thread) when cancelled; at once when already cancelled.
    // Returns a key for removeHook.
    int addHook(std::function<void()> hook) const;
    void removeHook(int key) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Registers a hook for the lifetime of a scope.
class CancellationHook {
public:
    CancellationHook(const Cancellation& cancellation, std::function<void()> hook)
        : cancellation_(cancellation), key_(cancellation.addHook(std::move(hook))) {}
    ~CancellationHook() { cancellation_.removeHook(key_); }
    CancellationHook(const CancellationHook&) = delete;
    CancellationHook& operator=(const CancellationHook&) = delete;

private:
    Cancellation cancellation_;
    int key_;
};

// A cancellation that follows others: cancelled as soon as any of them is, for as long as it
// lives. An operation can then end when its caller gives up or when its owner goes.
class LinkedCancellation {
public:
    LinkedCancellation(std::initializer_list<Cancellation> sources);
    LinkedCancellation(const LinkedCancellation&) = delete;
    LinkedCancellation& operator=(const LinkedCancellation&) = delete;

    const Cancellation& token() const { return token_; }

private:
    Cancellation token_;
    std::list<CancellationHook> hooks_;
};

}  // namespace veltrona
