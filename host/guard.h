// Nothing crosses the library boundary as an exception: every export and
// every table operation runs its body through Guarded, which answers the
// operation's neutral result if anything is thrown.
#pragma once

#include <utility>

template <class Result, class Body> Result Guarded(Result neutral, Body &&body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return neutral;
    }
}

template <class Body> void Guarded(Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}
