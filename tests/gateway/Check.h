/*
 * Keeps a process-wide list of test cases and a failure counter, both as function-local statics
 * that every part of the harness shares. TEST_CASE declares a body function, registers it through
 * a static Registrar during static initialization, and then opens that function's definition.
 * CHECK and CHECK_EQ report through fail, which counts the failure and prints it under the name
 * that runAll stored in currentCase just before running the body. runAll runs the cases in
 * registration order and returns the exit status that CHECK_MAIN hands back from main.
 */
#pragma once

// A minimal test harness: TEST_CASE registers a function, CHECK records a
// failure and goes on, main() runs every case and fails when any check did.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace check {

// The name is printed after the case has been registered, so it must outlive the run; TEST_CASE
// passes string literals.
struct Case {
    const char* name;
    std::function<void()> body;
};

inline std::vector<Case>& cases()
{
    // A function-local static is built on its first call, so Registrars in other translation units
    // never push into a vector that has not been constructed yet.
    static std::vector<Case> all;
    return all;
}

inline int& failures()
{
    static int count = 0;
    return count;
}

inline const char*& currentCase()
{
    static const char* name = "";
    return name;
}

struct Registrar {
    Registrar(const char* name, std::function<void()> body) { cases().push_back({name, std::move(body)}); }
};

inline void fail(const char* file, int line, const std::string& what)
{
    ++failures();
    std::printf("FAILED %s\n  %s:%d: %s\n", currentCase(), file, line, what.c_str());
    // Flushing at once keeps the report in order with other output and keeps it if the process
    // dies later.
    std::fflush(stdout);
}

// With an argument: only the cases whose name contains it.
inline int runAll(const char* only = nullptr)
{
    for (const Case& c : cases()) {
        if (only && std::string(c.name).find(only) == std::string::npos)
            continue;
        currentCase() = c.name;
        // A case is marked FAIL when its body raised the shared count, for example 3 before and 4
        // after.
        const int before = failures();
        c.body();
        std::printf("%-4s %s\n", failures() == before ? "ok" : "FAIL", c.name);
        std::fflush(stdout);
    }
    std::printf("%zu cases, %d failed checks\n", cases().size(), failures());
    // Any failed check in any case makes the process exit with 1.
    return failures() == 0 ? 0 : 1;
}

} // namespace check

#define CHECK_CONCAT2(a, b) a##b
// The second level is needed so that __LINE__ expands to its number before ## pastes it.
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)
// Both names carry __LINE__, so two TEST_CASEs on one line would clash; static gives them internal
// linkage, so cases on the same line in different files do not.
#define TEST_CASE(name)                                                                         \
    static void CHECK_CONCAT(testBody_, __LINE__)();                                            \
    static check::Registrar CHECK_CONCAT(testReg_, __LINE__)(name, CHECK_CONCAT(testBody_, __LINE__)); \
    static void CHECK_CONCAT(testBody_, __LINE__)()

// The do/while(0) wrapper makes the macro one statement, so it nests under an unbraced if/else.
#define CHECK(cond)                                      \
    do {                                                 \
        if (!(cond))                                     \
            check::fail(__FILE__, __LINE__, #cond);      \
    } while (0)

// Each argument is evaluated once; std::to_string means both operands must be arithmetic, and
// bools print as 0 or 1.
#define CHECK_EQ(a, b)                                                                         \
    do {                                                                                       \
        const auto checkA_ = (a);                                                              \
        const auto checkB_ = (b);                                                              \
        if (!(checkA_ == checkB_))                                                             \
            check::fail(__FILE__, __LINE__,                                                    \
                        std::string(#a " == " #b "  (") + std::to_string(checkA_) + " vs " +   \
                            std::to_string(checkB_) + ")");                                    \
    } while (0)

// The first command-line argument, when present, becomes the name filter of runAll.
#define CHECK_MAIN() \
    int main(int argc, char** argv) { return check::runAll(argc > 1 ? argv[1] : nullptr); }
