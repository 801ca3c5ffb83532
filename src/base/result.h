// SPDX-License-Identifier: GPL-3.0-or-later
// Result<T, E>: a value or the error that kept it from being made, for the platform's own
// routines (the routines the design names keep their status out-parameters). E is the
// layer's own error type; the value is read only after ok() said it is there.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace velmorak::base {

// The error side, so that `return Failure(e);` converts to any Result<T, E>.
template <typename E>
struct Failure {
    E error;
    explicit Failure(E e) : error(std::move(e)) {}
};

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <typename F>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The error; E{} (which each layer keeps for "none") when there is a value.
    E error() const { return ok() ? E{} : std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

// A routine that gives back nothing but success or its error.
struct Done {};

}  // namespace velmorak::base
