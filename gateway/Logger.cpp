#include "Logger.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace {

std::atomic<bool> g_abandoned{false};

const char kHeader[] = "================= Logging =================";
const char kErrorTag[] = "[ERR] ";

// The size as the file system has it: another handle may have grown or cut
// the file. Cheaper than a seek on a stream opened for reading as well.
long long fileSize(FILE* file)
{
#ifdef _WIN32
    return _filelengthi64(_fileno(file));
#else
    struct stat info;
    return fstat(fileno(file), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
#endif
}

size_t formatPrefix(char* out, size_t size)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const int n = std::snprintf(out, size, "[%04d-%02d-%02d %02d:%02d:%02d.%03ld] ",
                                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec, millis);
    return n < 0 ? 0 : (static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1);
}

} // namespace

Logger::Logger() : m_message(kMessageBuffer) {}

Logger::~Logger()
{
    // Every line was flushed when written; a killed thread may still hold the lock.
    if (!g_abandoned)
        close();
}

void Logger::abandonAtExit()
{
    g_abandoned = true;
}

Logger& Logger::instance()
{
    // Function-local so that it is made before, and destroyed after, anything
    // that logs from its own destructor (the device registry).
    static Logger logger;
    return logger;
}

void Logger::setPath(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_path = path;
    if (m_file) {
        std::fflush(m_file);
        std::fclose(m_file);
        m_file = nullptr;
    }
    openLocked();
}

bool Logger::open()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return openLocked();
}

void Logger::close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file) {
        std::fflush(m_file);
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool Logger::openLocked()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_file = std::fopen(m_path.c_str(), "a+");
    if (!m_file) {
        std::printf("[ERR] The log file open failed! \n");
        std::fflush(stdout);
        return false;
    }
    writeLineLocked(LogLevel::Info, kHeader, sizeof(kHeader) - 1);
    return true;
}

void Logger::write(LogLevel level, const char* format, ...)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_file && !openLocked())
        return;

    if (fileSize(m_file) > kSizeLimit) {
        std::fclose(m_file);
        m_file = std::fopen(m_path.c_str(), "w");
        // Emptied; from here on every line goes to the end again, wherever
        // another handle has left the file's end.
        if (m_file) {
            std::fclose(m_file);
            m_file = std::fopen(m_path.c_str(), "a+");
        }
        if (!m_file) {
            std::printf("[ERR] Clear the log file failed! \n");
            std::fflush(stdout);
            return;
        }
    }

    char* buffer = m_message.data();
    std::memset(buffer, 0, kMessageBuffer);
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(buffer, kMessageBuffer, format, args);
    va_end(args);
    // A long message keeps its head and is marked as cut.
    std::memcpy(buffer + kMessageBuffer - 4, "...", 4);
    size_t length = wanted < 0 ? 0 : std::strlen(buffer);
    writeLineLocked(level, buffer, length);
}

void Logger::writeLineLocked(LogLevel level, const char* message, size_t length)
{
    char prefix[100];
    const size_t prefixLength = formatPrefix(prefix, sizeof(prefix));
    std::fwrite(prefix, 1, prefixLength, m_file);
    if (level == LogLevel::Error)
        std::fwrite(kErrorTag, 1, sizeof(kErrorTag) - 1, m_file);
    if (length)
        std::fwrite(message, 1, length, m_file);
    if (length == 0 || message[length - 1] != '\n')
        std::fputc('\n', m_file);
    std::fflush(m_file);
}
