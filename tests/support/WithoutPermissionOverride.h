#pragma once

namespace kelvara::test {

// For its lifetime the calling thread obeys file permissions as an ordinary user does: as
// root it gives up CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (effective set only, so they
// come back afterwards). Capabilities belong to a thread, so only code run on this thread
// (the GUI thread and its coroutines) is held back; worker threads keep theirs.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

    // The overrides are gone (also when the thread never had them).
    bool active() const { return active_; }

private:
    bool active_ = false;
    unsigned savedEffective_[2] = {0, 0};
};

} // namespace kelvara::test
