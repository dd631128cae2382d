#pragma once

// The command-line options both programs answer before any window system is touched,
// so that they work without a display: "--version" prints versionLine, "--help" prints
// helpText. True when argv[1] was one of them; exitCode is then 0, or 1 when the text
// could not be written.
bool AnswerInfoOption(int argc, char* argv[], const char* versionLine, const char* helpText,
                      int& exitCode);
