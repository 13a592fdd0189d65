#pragma once

// guarded(location, fn): every slot, timer, socket and D-Bus handler runs its work through this,
// so that nothing thrown ever crosses the event loop. Anything fn throws goes to the central error
// handling (Globals::HandleError) with `location`, such as "wMain:MainSerial_DataAvailable".

#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

namespace Globals {

// Hands a caught exception to Globals::HandleError. An exception thrown while one is being
// handled (by the handler itself, or by code it runs) is written to the application log only,
// once, and never handled again.
void HandleCaughtException(std::exception_ptr error, const QString &location) noexcept;

}  // namespace Globals

// Runs fn; returns what it returns, or a value-initialised result when it threw.
template <typename Fn>
auto guarded(const QString &location, Fn &&fn) noexcept -> std::invoke_result_t<Fn>
{
    using Result = std::invoke_result_t<Fn>;
    try {
        return std::forward<Fn>(fn)();
    } catch (...) {
        Globals::HandleCaughtException(std::current_exception(), location);
    }
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}
