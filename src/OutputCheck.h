#pragma once

#include <cstdio>

// Closes a stream that the program wrote to and says whether everything written reached its
// destination. If not, writes one line to `report` naming the error, as in
// "entity-chain: write error: No space left on device", where the flush or close that this
// makes gave a reason, or "entity-chain: write error" where it gave none or a write before it
// failed.
bool CloseOutput(std::FILE* stream, const char* programName, std::FILE* report);
