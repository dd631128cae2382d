/*
 * Compares argv[1] with the two option names, prints the match to stdout and sets exitCode from
 * the flush; without a match exitCode stays untouched.
 */
#include "InfoOptions.h"

#include <cstdio>
#include <cstring>

bool AnswerInfoOption(int argc, char* argv[], const char* versionLine, const char* helpText,
                      int& exitCode) {
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", versionLine);
    } else if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(helpText, stdout);
    } else {
        return false;
    }
    exitCode = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}
