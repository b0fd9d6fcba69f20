#define _GNU_SOURCE
#include "standin_common.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

/* kNameLen leaves room for the 47 characters that the "result" parsing accepts plus the
   terminator; result and frame lines beyond kMaxResults or kMaxFrames are dropped without notice. */
enum { kMaxResults = 32, kMaxFrames = 256, kNameLen = 48 };

struct Result {
    char name[kNameLen];
    long long value;
};

/* Path of the case now loaded; while the environment names the same path, the case keeps its
   progress. */
static char g_scriptPath[4096];
static struct Result g_results[kMaxResults];
static int g_resultCount;
static struct StandinFrame g_frames[kMaxFrames];
static int g_frameCount;
/* Frames are never removed from g_frames, so each queued frame is handed out once per case. */
static int g_frameNext;
static long long g_writeFails;
static int g_hasReceiveResult;
static long long g_receiveResult;
static uint32_t g_emptyStatus = 0x20;
/* -1 while the case has no bridge line. */
static int g_bridge = -1;

/* Closing the bridge here means a new case never reads or writes the serial line of the one
   before. */
static void reset_case(void)
{
    g_resultCount = 0;
    g_frameCount = 0;
    g_frameNext = 0;
    g_writeFails = 0;
    g_hasReceiveResult = 0;
    g_emptyStatus = 0x20;
    if (g_bridge >= 0)
        close(g_bridge);
    g_bridge = -1;
}

static void open_bridge(const char *path)
{
    /* Non-blocking, so a read with nothing waiting returns at once and standin_next_frame reports
       no frame instead of stalling the driver call. */
    g_bridge = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (g_bridge < 0) {
        standin_log("bridge-open-failed %s %s", path, strerror(errno));
        return;
    }
    struct termios tio;
    if (tcgetattr(g_bridge, &tio) == 0) {
        /* Raw mode passes bytes through unchanged, with no echo, line editing or newline
           translation. */
        cfmakeraw(&tio);
        tcsetattr(g_bridge, TCSANOW, &tio);
    }
}

static void parse_frame(char *rest)
{
    if (g_frameCount >= kMaxFrames)
        return;
    struct StandinFrame *f = &g_frames[g_frameCount];
    memset(f, 0, sizeof *f);
    /* -1 leaves the PCAN message type to be derived from ext and remote. */
    f->type = -1;
    char *save = NULL;
    char *word = strtok_r(rest, " \t", &save);
    if (!word)
        return;
    f->id = (uint32_t)strtoul(word, NULL, 16);
    word = strtok_r(NULL, " \t", &save);
    int n = 0;
    /* "-" stands for no data. For example, "frame 6D2 4B0110 ext" gives id 0x6D2, len 3, data 4b
       01 10 and ext 1; hex pairs stop at 8 bytes or at an odd trailing digit. */
    if (word && strcmp(word, "-") != 0) {
        for (; word[2 * n] && word[2 * n + 1] && n < 8; ++n) {
            char byte[3] = {word[2 * n], word[2 * n + 1], 0};
            f->data[n] = (uint8_t)strtoul(byte, NULL, 16);
        }
    }
    f->len = n;
    while ((word = strtok_r(NULL, " \t", &save)) != NULL) {
        if (strcmp(word, "ext") == 0)
            f->ext = 1;
        else if (strcmp(word, "remote") == 0)
            f->remote = 1;
        else if (strncmp(word, "type=", 5) == 0)
            f->type = atoi(word + 5);
        else if (strncmp(word, "len=", 4) == 0)
            f->len = atoi(word + 4);
    }
    ++g_frameCount;
}

static void load_script(const char *path)
{
    FILE *file = fopen(path, "r");
    if (!file)
        return;
    char line[512];
    while (fgets(line, sizeof line, file)) {
        /* The line end is stripped so it never ends up inside the bridge path. */
        line[strcspn(line, "\r\n")] = 0;
        char name[kNameLen];
        long long value;
        char text[480];
        if (sscanf(line, "result %47s %lli", name, &value) == 2 && g_resultCount < kMaxResults) {
            snprintf(g_results[g_resultCount].name, kNameLen, "%s", name);
            g_results[g_resultCount].value = value;
            ++g_resultCount;
        } else if (sscanf(line, "write-fail %lli", &value) == 1) {
            g_writeFails = value;
        } else if (sscanf(line, "receive-result %lli", &value) == 1) {
            g_hasReceiveResult = 1;
            g_receiveResult = value;
        } else if (sscanf(line, "empty-status %lli", &value) == 1) {
            g_emptyStatus = (uint32_t)value;
        } else if (strncmp(line, "frame ", 6) == 0) {
            parse_frame(line + 6);
        } else if (sscanf(line, "bridge %479s", text) == 1) {
            open_bridge(text);
        }
    }
    fclose(file);
}

void standin_refresh(void)
{
    const char *path = getenv("TARNWICK_STANDIN_SCRIPT");
    if (!path)
        path = "";
    /* With the path unchanged, frames already handed out and write failures already used stay
       consumed across calls. */
    if (strcmp(path, g_scriptPath) == 0)
        return;
    snprintf(g_scriptPath, sizeof g_scriptPath, "%s", path);
    reset_case();
    /* An unset or empty path still resets the case, and every function then gives its normal
       result. */
    if (*path)
        load_script(path);
}

void standin_log(const char *format, ...)
{
    const char *path = getenv("TARNWICK_STANDIN_LOG");
    if (!path || !*path)
        return;
    /* The file is opened and closed for each line, so a test reading it sees every call logged so
       far. */
    FILE *file = fopen(path, "a");
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fputc('\n', file);
    fclose(file);
}

int standin_answer_all(long long *value)
{
    const char *text = getenv("TARNWICK_STANDIN_ANSWER");
    if (!text || !*text)
        return 0;
    *value = strtoll(text, NULL, 0);
    return 1;
}

int standin_result(const char *name, long long *value)
{
    /* When the script names a function twice, the first line wins. */
    for (int i = 0; i < g_resultCount; ++i) {
        if (strcmp(g_results[i].name, name) == 0) {
            *value = g_results[i].value;
            return 1;
        }
    }
    return 0;
}

int standin_write_fails(void)
{
    /* "write-fail 2" makes the next two calls report a failure and every later one report none. */
    if (g_writeFails <= 0)
        return 0;
    --g_writeFails;
    return 1;
}

/* The value is written even when no receive-result line exists; callers go by the return value. */
int standin_receive_result(long long *value)
{
    *value = g_receiveResult;
    return g_hasReceiveResult;
}

uint32_t standin_empty_status(void)
{
    return g_emptyStatus;
}

int standin_next_frame(struct StandinFrame *frame)
{
    if (g_frameNext < g_frameCount) {
        *frame = g_frames[g_frameNext++];
        return 1;
    }
    if (g_bridge < 0)
        return 0;
    uint8_t bytes[8];
    /* A read takes at most 8 bytes, so a 10-byte reply waiting on the line comes back as frames of
       8 and 2 bytes. */
    ssize_t n = read(g_bridge, bytes, sizeof bytes);
    if (n <= 0)
        return 0;
    memset(frame, 0, sizeof *frame);
    frame->id = 0x6D2;
    frame->type = 0;
    frame->len = (int)n;
    memcpy(frame->data, bytes, (size_t)n);
    return 1;
}

void standin_bridge_write(uint32_t id, int ext, int remote, const uint8_t *data, int len)
{
    if (g_bridge < 0 || id != 0x602 || ext || remote || len <= 0)
        return;
    if (len > 8)
        len = 8;
    const uint8_t *p = data;
    while (len > 0) {
        ssize_t n = write(g_bridge, p, (size_t)len);
        /* A full non-blocking line is retried every millisecond; partial writes advance, and any
           other error or a zero write drops the rest. */
        if (n < 0 && errno == EAGAIN) {
            usleep(1000);
            continue;
        }
        if (n <= 0)
            return;
        p += n;
        len -= (int)n;
    }
}

const char *standin_hex(const uint8_t *data, int len)
{
    /* One static buffer sized for 8 bytes as hex plus the terminator; each call overwrites it, so
       the text must be used before the next call. */
    static char text[17];
    if (len > 8)
        len = 8;
    if (len < 0)
        len = 0;
    for (int i = 0; i < len; ++i)
        snprintf(text + 2 * i, 3, "%02x", data[i]);
    text[2 * len] = 0;
    return text;
}
