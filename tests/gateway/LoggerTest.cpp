/*
 * Writes through Logger into a file in a private temporary directory and parses the result line by
 * line with kLine, which separates the time prefix and the optional error tag from the message.
 * The cases cover the line format, the cutting of long messages, emptying the file once it has
 * grown past Logger::kSizeLimit, retrying when the file cannot be opened, and lines from
 * concurrent threads that must never mix. setPath is expected to write a header line, which
 * several cases count.
 */
#include "Check.h"
#include "Logger.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The time prefix "[YYYY-MM-DD HH:MM:SS.mmm] " is 26 characters long, the offset used by
// substr(26) on lines without the error tag; group 1 is the tag and group 2 the message.
const std::regex kLine(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (\[ERR\] )?(.*)$)");

// A private directory for one log file, removed with it afterwards.
struct TempLog {
    std::string dir;
    std::string path;
    TempLog()
    {
        char name[] = "/tmp/gw-logger-XXXXXX";
        const char* made = mkdtemp(name);
        // If mkdtemp fails, the file goes straight into /tmp.
        dir = made ? made : "/tmp";
        path = dir + "/test.log";
    }
    ~TempLog()
    {
        std::remove(path.c_str());
        // Removing the path as a directory covers a case that put a directory where the file
        // belongs.
        rmdir(path.c_str());
        rmdir(dir.c_str());
    }
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    // getline drops each newline, so a message that ended in its own newline but got a second one
    // would show up as an extra empty line.
    while (std::getline(s, line))
        out.push_back(line);
    return out;
}

long fileSize(const std::string& path)
{
    // Returns -1 when the file cannot be opened.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

} // namespace

TEST_CASE("each line has the time prefix, the error tag for errors and exactly one newline")
{
    TempLog temp;
    const std::string& path = temp.path;
    {
        Logger log;
        log.setPath(path);
        log.write(LogLevel::Info, "plain %d", 7);
        log.write(LogLevel::Info, "with newline\n");
        log.write(LogLevel::Error, "broken, err=%d!\n", 111);
        log.write(LogLevel::Info, "%s", "");
        log.write(LogLevel::Error, "%s", "");
    }
    const std::vector<std::string> got = lines(readAll(path));
    // Six lines: the header plus the five writes, including the two empty messages.
    CHECK_EQ(got.size(), 6u);
    if (got.size() != 6)
        return;
    const std::vector<std::pair<bool, std::string>> expected = {
        {false, "================= Logging ================="}, {false, "plain 7"}, {false, "with newline"},
        {true, "broken, err=111!"}, {false, ""}, {true, ""},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        std::smatch m;
        const bool matched = std::regex_match(got[i], m, kLine);
        CHECK(matched);
        if (!matched)
            continue;
        CHECK_EQ(m[1].matched, expected[i].first);
        CHECK(m[2].str() == expected[i].second);
    }
}

TEST_CASE("a message longer than the buffer is cut to its head and marked")
{
    TempLog temp;
    const std::string& path = temp.path;
    const std::string longText(30000, 'x');
    const std::string fits(20475, 'y');
    const std::string justTooLong(20476, 'z');
    {
        Logger log;
        log.setPath(path);
        log.write(LogLevel::Info, "%s", longText.c_str());
        log.write(LogLevel::Info, "%s", fits.c_str());
        log.write(LogLevel::Info, "%s", justTooLong.c_str());
    }
    const std::vector<std::string> got = lines(readAll(path));
    CHECK_EQ(got.size(), 4u);
    if (got.size() != 4)
        return;
    const size_t prefix = 26;
    // The expected lines keep at most 20476 characters of the message: 20475 pass unmarked, while
    // 20476 already get the "..." mark, and 30000 are cut to 20476 plus the mark.
    CHECK(got[1].substr(prefix) == std::string(20476, 'x') + "...");
    CHECK(got[2].substr(prefix) == fits);
    CHECK(got[3].substr(prefix) == std::string(20476, 'z') + "...");
}

TEST_CASE("the log is emptied only when it has grown past the limit, without a header")
{
    TempLog temp;
    const std::string& path = temp.path;
    Logger log;
    log.setPath(path);
    // truncate can extend the file, here to exactly the limit, and this write is expected to be
    // appended rather than empty the file.
    CHECK(truncate(path.c_str(), Logger::kSizeLimit) == 0);
    log.write(LogLevel::Info, "at the limit");
    CHECK(fileSize(path) > Logger::kSizeLimit);

    // One byte past the limit: the next write is expected to empty the file first and to write no
    // header.
    CHECK(truncate(path.c_str(), Logger::kSizeLimit + 1) == 0);
    log.write(LogLevel::Info, "first after emptying");
    log.write(LogLevel::Info, "second");
    log.close();
    const std::vector<std::string> got = lines(readAll(path));
    CHECK_EQ(got.size(), 2u);
    if (got.size() == 2) {
        CHECK(got[0].substr(26) == "first after emptying");
        CHECK(got[1].substr(26) == "second");
    }
}

TEST_CASE("a log that cannot be opened drops the lines and tries again on the next one")
{
    TempLog temp;
    const std::string& path = temp.path;
    Logger log;
    CHECK(mkdir(path.c_str(), 0700) == 0);  // a directory where the file should be
    log.setPath(path);
    log.write(LogLevel::Info, "dropped");
    CHECK(rmdir(path.c_str()) == 0);
    log.write(LogLevel::Info, "kept");
    log.close();
    const std::vector<std::string> got = lines(readAll(path));
    // The header from the successful open and "kept"; "dropped" must not appear.
    CHECK_EQ(got.size(), 2u);
    if (got.size() == 2)
        CHECK(got[1].substr(26) == "kept");
}

TEST_CASE("lines of concurrent threads never interleave, even while the log is emptied")
{
    TempLog temp;
    const std::string& path = temp.path;
    Logger log;
    log.setPath(path);
    constexpr int kThreads = 8;
    constexpr int kLinesAfter = 300;
    std::atomic<bool> growing{true};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&log, &growing, t] {
            // Each thread has its own letter and payload length, from 50 to 309 characters, so a
            // mixed line fails the checks below.
            const std::string payload(50 + t * 37, static_cast<char>('a' + t));
            int i = 0;
            for (; growing; ++i)
                log.write(i % 7 ? LogLevel::Info : LogLevel::Error, "thread %d line %d %s", t, i, payload.c_str());
            // Lines written after the last push past the limit stay in the file.
            for (int k = 0; k < kLinesAfter; ++k, ++i)
                log.write(LogLevel::Info, "thread %d line %d %s", t, i, payload.c_str());
        });
    }
    // Pushes the file past its limit again and again, so that emptying runs
    // while the writers are busy.
    for (int i = 0; i < 100; ++i) {
        // Growing the file past the limit pads it with zero bytes, which the next write is
        // expected to remove by emptying the file.
        truncate(path.c_str(), Logger::kSizeLimit + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    growing = false;
    for (auto& w : writers)
        w.join();
    log.close();

    const std::regex body(R"(^thread (\d) line (\d+) ([a-z]+)$)");
    int bad = 0;
    const std::vector<std::string> all = lines(readAll(path));
    // The 300 lines each thread writes after the last truncation must all survive.
    CHECK(all.size() >= static_cast<size_t>(kThreads * kLinesAfter));
    for (const std::string& line : all) {
        std::smatch m;
        std::smatch b;
        const std::string rest = std::regex_match(line, m, kLine) ? m[2].str() : std::string();
        // The header line does not match the body pattern, so the test relies on emptying having
        // removed it at least once.
        if (!std::regex_match(rest, b, body)) {
            ++bad;
            continue;
        }
        const int t = std::stoi(b[1]);
        if (t >= kThreads || b[3].str() != std::string(50 + t * 37, static_cast<char>('a' + t)))
            ++bad;
    }
    CHECK_EQ(bad, 0);
}

CHECK_MAIN()
