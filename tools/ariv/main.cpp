// main.cpp - ariv, the command-line host of libDOZ_ARIV32. It knows the
// library only through its public header.
#include "address.h"
#include "invocation.h"
#include "modes.h"
#include "outcome.h"
#include "usage.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const Result<Invocation> parsed = ParseInvocation(argc, argv);
    if (!parsed) return UsageProblem(parsed.problem());
    const Invocation& invocation = parsed.value();
    // Help and version are answered before the address is looked at, so they work without one;
    // help wins over version.
    if (invocation.options.bHelp) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitSuccess;
    }
    if (invocation.options.bVersion) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitSuccess;
    }
    if (invocation.words.empty()) return UsageProblem("no address given");
    const std::string& target = invocation.words[0];
    // The scheme decides the mode. Only a word with no scheme is checked against the dialog words.
    switch (SchemeOf(target)) {
        case Scheme::kFtp:
            return RunFtpMode(invocation);
        case Scheme::kHttp:
            return RunHttpMode(invocation);
        case Scheme::kNone:
            break;
    }
    if (target == "pick" || target == "browse") return RunDialogMode(invocation);
    return UsageProblem("'" + target + "' is no ftp:// or http:// address and no command");
}
