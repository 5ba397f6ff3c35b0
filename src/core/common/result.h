#pragma once
// Expected failures travel as values; exceptions are for bugs and I/O disasters.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace orvane {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    static Result failure(std::string message) { return Result(Error{std::move(message)}); }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return checked(); }
    const T& value() const& { return const_cast<Result*>(this)->checked(); }
    T&& value() && { return std::move(checked()); }
    T* operator->() { return &checked(); }
    const T* operator->() const { return &const_cast<Result*>(this)->checked(); }
    T& operator*() & { return checked(); }
    const T& operator*() const& { return const_cast<Result*>(this)->checked(); }

    const std::string& error() const {
        if (ok()) throw std::logic_error("Result::error() on a success");
        return std::get<1>(m_state).message;
    }

private:
    T& checked() {
        if (!ok()) throw std::logic_error("Result::value() on a failure: " + std::get<1>(m_state).message);
        return std::get<0>(m_state);
    }
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error.message)) {}
    static Result failure(std::string message) { return Result(Error{std::move(message)}); }
    static Result success() { return Result(); }
    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        if (ok()) throw std::logic_error("Result::error() on a success");
        return *m_error;
    }

private:
    std::optional<std::string> m_error;
};

using Status = Result<void>;

}  // namespace orvane
