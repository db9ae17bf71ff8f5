// outcome.h - exit statuses and a value-or-problem result.
#pragma once

#include <optional>
#include <string>
#include <utility>

// What ariv answers its caller.
enum ExitStatus : int {
    kExitSuccess = 0,  // done, or a question answered yes
    kExitFailure = 1,  // the operation failed, or a question answered no
    kExitUsage = 2,    // the command line (or what it needs) is not usable
};

// A value, or the reason there is none, as a text for the user.
template <typename T>
class Result {
public:
    static Result Ok(T value) { return Result(std::move(value), std::string()); }
    static Result Fail(std::string problem) { return Result(std::nullopt, std::move(problem)); }

    explicit operator bool() const { return m_value.has_value(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const std::string& problem() const { return m_problem; }

private:
    Result(std::optional<T> value, std::string problem) : m_value(std::move(value)), m_problem(std::move(problem)) {}

    std::optional<T> m_value;
    std::string m_problem;
};
