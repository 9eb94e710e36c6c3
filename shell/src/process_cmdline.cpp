// Building and splitting Windows-style command lines, and the process's own command line.
#include "shell/process_cmdline.h"

#include <wchar.h>

namespace {

// Joins arguments into one command line and splits such a line again, and keeps one line for the
// whole process. NrBuildCommandLine quotes each argument by NrQuoteArgvArgument, and
// NrSplitCommandLine undoes the backslash and quote escapes for what follows the program name.
// GetCommandLineW hands out a pointer into the kept string, so a later NrSetProcessCommandLine can
// leave an earlier pointer dangling.
std::wstring& ProcessCommandLine()
{
    static std::wstring commandLine;
    return commandLine;
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

std::wstring QuoteAlways(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote, so there they are doubled and one more
        // escapes the quote: one backslash and a quote become three backslashes and a quote.
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Doubled, or a trailing backslash would escape the closing quote.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

} // namespace

std::wstring NrQuoteCommandLineArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    return QuoteAlways(argument);
}

std::wstring NrQuoteArgvArgument(const std::wstring& argument)
{
    // Registered commands quote their file arguments ("%1") and leave switches and braced
    // values bare; the classification of a command line relies on both.
    bool bare =
        !argument.empty() && (argument[0] == L'-' || (argument[0] == L'{' && argument.back() == L'}'));
    // Bare is only a wish: -a b holds a blank and still becomes "-a b".
    return bare ? NrQuoteCommandLineArgument(argument) : QuoteAlways(argument);
}

std::wstring NrBuildCommandLine(const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty())
            line.push_back(L' ');
        line += NrQuoteArgvArgument(argument);
    }
    return line;
}

std::vector<std::wstring> NrSplitCommandLine(const wchar_t* commandLine)
{
    std::vector<std::wstring> arguments;
    if (!commandLine || !*commandLine)
        return arguments;
    const wchar_t* p = commandLine;

    // The program name: no escapes, quotes only delimit.
    std::wstring program;
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p)
            program.push_back(*p);
        if (*p == L'"')
            ++p;
    } else {
        for (; *p && !IsBlank(*p); ++p)
            program.push_back(*p);
    }
    arguments.push_back(program);

    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            break;
        std::wstring argument;
        bool quoted = false;
        while (*p && (quoted || !IsBlank(*p))) {
            if (*p == L'\\') {
                size_t backslashes = 0;
                while (*p == L'\\') {
                    ++backslashes;
                    ++p;
                }
                // Half the backslashes stay. Three before a quote give one backslash and a literal
                // quote; two give one backslash, and the quote is left for the next pass to open
                // or close the quoting.
                if (*p == L'"') {
                    argument.append(backslashes / 2, L'\\');
                    if (backslashes % 2) {
                        argument.push_back(L'"');
                        ++p;
                    }
                } else {
                    argument.append(backslashes, L'\\');
                }
                continue;
            }
            if (*p == L'"') {
                // A doubled quote inside quotes is one literal quote, and the quoting goes on.
                if (quoted && p[1] == L'"') {
                    argument.push_back(L'"');
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            argument.push_back(*p++);
        }
        // Kept even when empty, so "" counts as an argument.
        arguments.push_back(argument);
    }
    return arguments;
}

void NrSetProcessCommandLine(const std::wstring& commandLine)
{
    ProcessCommandLine() = commandLine;
}

LPCWSTR GetCommandLineW()
{
    return ProcessCommandLine().c_str();
}
