// The process command line as a Windows program sees it. Linux hands a program its arguments
// as an array; the shell's start-up reads one command-line text, so the entry rebuilds that
// text from argv with the quoting the Windows splitter undoes, and the splitter turns it back
// into the same arguments.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

// One argument quoted for the splitter: left as it is unless it is empty or holds a blank,
// tab or double quote; then enclosed in double quotes, with each quote escaped by a backslash
// and the backslashes before a quote or the closing quote doubled.
std::wstring NrQuoteCommandLineArgument(const std::wstring& argument);
// One argument of argv as a Windows command line carries it: a switch (a leading '-') or a
// braced value ("{1}") as NrQuoteCommandLineArgument leaves it, anything else (a file, a
// value) always in double quotes, as registered commands quote their file arguments.
std::wstring NrQuoteArgvArgument(const std::wstring& argument);
// The arguments quoted by NrQuoteArgvArgument and joined by one blank.
std::wstring NrBuildCommandLine(const std::vector<std::wstring>& arguments);
// Splits as CommandLineToArgvW does: the first argument (the program) ends at the next blank,
// or at the closing quote when it starts with one; the others follow the run-time library's
// rules (2n backslashes and a quote: n backslashes and a quote toggles quoting; 2n+1: n
// backslashes and a literal quote; "" inside quotes: a literal quote). An empty text gives
// no arguments.
std::vector<std::wstring> NrSplitCommandLine(const wchar_t* commandLine);

// The whole command line of this process, the program first; empty until the entry sets it.
void NrSetProcessCommandLine(const std::wstring& commandLine);
LPCWSTR GetCommandLineW();
