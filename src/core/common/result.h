#pragma once
// Expected failures travel as values; exceptions are for bugs and I/O disasters.
//
// An error carries the message the user sees and a kind that callers branch
// on; no caller compares message texts.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace orvane {

enum class ErrorKind {
    InvalidInput,  // the user's input or file breaks a rule; the message says which
    NotFound,      // a named record, file or id does not exist
    Conflict,      // the current state forbids the action (locked, already done, gate closed)
    Cancelled,     // the user cancelled a long action
    Io,            // reading, writing or the network failed
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::InvalidInput;
};

inline Error makeError(ErrorKind kind, std::string message) { return Error{std::move(message), kind}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    static Result failure(std::string message, ErrorKind kind = ErrorKind::InvalidInput) {
        return Result(Error{std::move(message), kind});
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return checked(); }
    const T& value() const& { return const_cast<Result*>(this)->checked(); }
    T&& value() && { return std::move(checked()); }
    T* operator->() { return &checked(); }
    const T* operator->() const { return &const_cast<Result*>(this)->checked(); }
    T& operator*() & { return checked(); }
    const T& operator*() const& { return const_cast<Result*>(this)->checked(); }

    const std::string& error() const { return failed().message; }
    ErrorKind errorKind() const { return failed().kind; }
    const Error& errorValue() const { return failed(); }
    bool cancelled() const { return !ok() && failed().kind == ErrorKind::Cancelled; }

private:
    T& checked() {
        if (!ok()) throw std::logic_error("Result::value() on a failure: " + std::get<1>(m_state).message);
        return std::get<0>(m_state);
    }
    const Error& failed() const {
        if (ok()) throw std::logic_error("Result::error() on a success");
        return std::get<1>(m_state);
    }
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}
    static Result failure(std::string message, ErrorKind kind = ErrorKind::InvalidInput) {
        return Result(Error{std::move(message), kind});
    }
    static Result success() { return Result(); }
    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return failed().message; }
    ErrorKind errorKind() const { return failed().kind; }
    const Error& errorValue() const { return failed(); }
    bool cancelled() const { return !ok() && m_error->kind == ErrorKind::Cancelled; }

private:
    const Error& failed() const {
        if (ok()) throw std::logic_error("Result::error() on a success");
        return *m_error;
    }
    std::optional<Error> m_error;
};

using Status = Result<void>;

}  // namespace orvane
