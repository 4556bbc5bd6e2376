// Built only with the sanitizers, where Boost.Context switches stacks with ucontext so that
// AddressSanitizer can follow it. Debian's Boost library is built for fcontext and lacks
// the one definition the ucontext headers expect from it.
#include <boost/context/fiber.hpp>

namespace boost::context::detail {

fiber_activation_record*& fiber_activation_record::current() noexcept
{
    thread_local fiber_activation_record mainRecord;
    thread_local fiber_activation_record* currentRecord = &mainRecord;
    return currentRecord;
}

} // namespace boost::context::detail
