// The leak checker asks every program it watches for these. The run's controller, manager and
// collection, and every entity a manager makes from an index and a number, live until the
// process ends by design and are never freed; any other leak still counts. The count of leaks
// so passed over stays off standard error, which the run tests expect to be empty.

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the checker's names
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:MakeLifelongChain\n"
           "leak:MakeLifelongEntity\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
