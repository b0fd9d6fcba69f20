#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#if defined(__GNUC__) || defined(__clang__)
#define PYLONET_PRINTF(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#else
#define PYLONET_PRINTF(fmtIndex, argIndex)
#endif

enum class LogLevel { Info = 0, Error = 1 };

// Appends time-stamped lines to one file and keeps that file below a size
// limit by emptying it. Every thread of the library writes here, so a whole
// line (and the emptying) happens under one lock.
class Logger {
public:
    static constexpr long kSizeLimit = 50000000;
    static constexpr size_t kMessageBuffer = 20480;

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    static Logger& instance();
    // See DeviceRegistry::abandonAtExit: the file is left to the system.
    static void abandonAtExit();

    void setPath(const std::string& path);
    bool open();
    void write(LogLevel level, const char* format, ...) PYLONET_PRINTF(3, 4);
    void close();

private:
    bool openLocked();
    void writeLineLocked(LogLevel level, const char* message, size_t length);

    FILE* m_file = nullptr;
    std::string m_path = "log.txt";
    std::mutex m_lock;
    std::vector<char> m_message;
};

#define LOG_INFO(...) Logger::instance().write(LogLevel::Info, __VA_ARGS__)
#define LOG_ERROR(...) Logger::instance().write(LogLevel::Error, __VA_ARGS__)
