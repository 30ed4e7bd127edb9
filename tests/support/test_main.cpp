#include "tests/support/test_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velk::testing {

namespace {

// A function-local static: registrations run during static initialisation, in
// an order across files that nothing fixes.
std::map<std::string, TestRun>& registry()
{
    static std::map<std::string, TestRun> tests;
    return tests;
}

std::string baseName(const char* file)
{
    std::string name(file);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

} // namespace

bool registerTest(const char* file, TestRun run)
{
    const auto [place, added] = registry().emplace(baseName(file), run);
    if (!added) {
        std::fprintf(stderr, "two test objects are registered as %s\n", place->first.c_str());
        std::abort();
    }
    return true;
}

} // namespace velk::testing

// argv[1] names the test object (a test file's base name); the remaining
// arguments are QtTest's own, such as a test function's name or -o.
int main(int argc, char* argv[])
{
    const auto& tests = velk::testing::registry();
    const auto found = argc > 1 ? tests.find(argv[1]) : tests.end();
    if (found == tests.end()) {
        std::fprintf(stderr, "usage: %s TEST [QtTest options]\ntests in this binary:\n", argv[0]);
        for (const auto& [name, run] : tests) {
            std::fprintf(stderr, "  %s\n", name.c_str());
        }
        return 2;
    }
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    return found->second(argc - 1, arguments.data());
}
