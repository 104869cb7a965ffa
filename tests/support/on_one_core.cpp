// Compiled into every test program. With GLYFTO_TEST_ON_ONE_CORE set, the program keeps to the
// first processor it may use from before its first test, so that the code under test finds
// a single core and starts no helper threads.
#include <sched.h>

#include <cstdlib>

namespace {

bool keepToTheFirstProcessor() {
    const char* wanted = std::getenv("GLYFTO_TEST_ON_ONE_CORE");
    if (wanted == nullptr || *wanted == '\0') return false;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) std::abort();
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::abort();
    return true;
}

[[maybe_unused]] const bool kOnOneCore = keepToTheFirstProcessor();

}  // namespace
