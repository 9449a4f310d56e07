#pragma once

#include <functional>
#include <string>

// What the tests need from the operating system, kept in one place.

// Runs an action with file descriptor 1 pointed at a temporary file and returns the bytes the
// action wrote there. Works below stdio, so it sees exactly what reaches standard output.
// Standard output is restored even when the action throws. Assert on the returned text, not
// inside the action: a failure message written there would be captured with the rest.
std::string CaptureStdout(const std::function<void()>& action);

// Whether an action runs to its end in a child process; where processes cannot be forked,
// it runs nothing and answers true.
bool CompletesInChildProcess(void (*action)());
