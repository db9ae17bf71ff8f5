// session.h - one session of the library for the length of a command, with
// the error record it reports into.
#pragma once

#include "console.h"
#include "watch.h"

#include <doz_ariv32.h>

#include <string>
#include <type_traits>

class Session {
public:
    // Made on the calling thread; its trace lines are followed by the watch.
    Session(Watch& watch, Console& console);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool valid() const { return m_pSession != nullptr; }
    TQVIPIFInt* operator->() const { return m_pSession; }
    TQVIPIFInt& get() const { return *m_pSession; }

    // Calls one operation of the session; with -v, what is called, the
    // session's trace meanwhile, and the answer.
    template <typename Operation>
    auto Call(const std::string& what, Operation operation) {
        m_console.Trace("calling " + what);
        const auto answer = operation(*m_pSession);
        m_watch.FlushTrace();
        m_console.Trace(what + " answered " + AnswerText(answer));
        return answer;
    }

    // Lets the next report in (the first report after a clear stays).
    void ClearErrors() { m_errors = TErrorInfo{}; }
    bool HasError() const { return m_errors.bError != 0; }
    DWORD ErrorCode() const { return m_errors.nCode; }
    // The record's text; empty when nothing was reported.
    std::string ErrorText() const;

private:
    // BYTE and BOOL answers are truth values; DWORD ones are counts.
    template <typename Answer>
    static std::string AnswerText(Answer answer) {
        if constexpr (std::is_same_v<Answer, DWORD>) {
            return std::to_string(answer);
        } else {
            return answer ? "TRUE" : "FALSE";
        }
    }

    Watch& m_watch;
    Console& m_console;
    TErrorInfo m_errors{};
    TQVIPIFInt* m_pSession = nullptr;
};
