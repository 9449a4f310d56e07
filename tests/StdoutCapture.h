#pragma once

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

// Runs an action with file descriptor 1 pointed at a temporary file and returns the bytes the
// action wrote there. Works below stdio, so it sees exactly what reaches standard output.
inline std::string CaptureStdout(const std::function<void()>& action)
{
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    if (sink == nullptr || saved < 0 || dup2(fileno(sink), STDOUT_FILENO) < 0) {
        throw std::runtime_error("cannot redirect standard output");
    }
    action();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string captured;
    std::rewind(sink);
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, sink)) > 0) {
        captured.append(buffer, got);
    }
    std::fclose(sink);
    return captured;
}
