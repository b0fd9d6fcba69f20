/* A stand-in motor controller for the serial link tests: a Modbus RTU server on libmodbus that answers the
 * configurator's identity reads and keeps a register image for parameter reads and writes.
 *
 * The identity registers overlap (software version 2 registers at 0xFFEE, hardware version 2 registers at
 * 0xFFED, type text 16 registers at 0xFFEC), so a flat register image cannot give three sensible texts.
 * Like the controller, the server answers those reads by the request's start address from a small table.
 *
 * Usage: modbus_controller --port PATH [--baud N] [--slave N] [--sw ABCD] [--hw ABCD] [--type TEXT]
 *        [--every-second] [--no-reply] [--reply-delay-ms N] [--reply-station N] [--log FILE] [--max-seconds N]
 *        [--reg ADDR=VALUE]... [--log-frames] [--registers FILE] [--dump FILE] [--dump-count N]
 * Every request seen appends one line to the log file:
 *   "req n=<count> slave=<id> fn=<code> addr=<0xXXXX> count=<n> reply=<yes|no>"
 * or "other slave=<id>" for a request to another station, "bad" for a garbled one.
 * --reply-delay-ms holds each reply back that long; requests that come meanwhile wait their turn, as on a
 * controller busy with the one before. --reply-station answers requests to its own station with another
 * station number in the reply (the CRC made to fit), as a second controller answering in its place would.
 * --reg presets one holding register after the parameter image is laid out (decimal or 0x hex, repeatable;
 * the AC motor debug image lives in registers 1000..1049). --log-frames follows each "req" line with
 * "frame <hex>", the whole request as it arrived, CRC included.
 * Register files, so tests can preset the image and read it back: --registers loads lines "ADDRESS VALUE"
 * (decimal or 0x hex; "#" starts a comment) over the parameter image at start, before the --reg presets;
 * --dump writes the first --dump-count registers (default 8192) as "ADDRESS VALUE" lines, in decimal, after
 * every write request, on SIGUSR1 and at exit. The dump file is replaced whole (written beside it, renamed).
 * The server ends by itself after --max-seconds (default 60), on SIGTERM/SIGINT, and when the link is gone.
 */
#include <modbus/modbus.h>

#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kIdentityFirst = 0xFFEC, kIdentityCount = 0x10000 - 0xFFEC, kParameterRegisters = 2000 };

static volatile sig_atomic_t g_stop = 0;
static volatile sig_atomic_t g_dumpWanted = 0;

static void onSignal(int sig)
{
    (void)sig;
    g_stop = 1;
}

static void onDumpSignal(int sig)
{
    (void)sig;
    g_dumpWanted = 1;
}

/* Lines "ADDRESS VALUE" over the image; false when the file cannot be read or a line is not understood. */
static int loadRegisters(const char *path, uint16_t *regs, int count)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    char line[256];
    int ok = 1;
    while (ok && fgets(line, sizeof line, f)) {
        char *hash = strchr(line, '#');
        if (hash)
            *hash = '\0';
        char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || *p == '\n' || *p == '\r')
            continue;
        char *end = NULL;
        const long address = strtol(p, &end, 0);
        if (end == p) {
            ok = 0;
            break;
        }
        p = end;
        const long value = strtol(p, &end, 0);
        if (end == p || address < 0 || address >= count || value < 0 || value > 0xFFFF)
            ok = 0;
        else
            regs[address] = (uint16_t)value;
    }
    fclose(f);
    return ok;
}

static void dumpRegisters(const char *path, const uint16_t *regs, int count)
{
    if (!path)
        return;
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.part", path);
    FILE *f = fopen(temporary, "w");
    if (!f)
        return;
    for (int i = 0; i < count; ++i)
        fprintf(f, "%d %u\n", i, (unsigned)regs[i]);
    fclose(f);
    rename(temporary, path);
}

static double nowSeconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Four characters become two registers, the first character in the high byte. */
static void putChars(uint16_t *regs, const char *text, int registers)
{
    size_t len = strlen(text);
    for (int i = 0; i < registers; ++i) {
        uint8_t hi = (size_t)(2 * i) < len ? (uint8_t)text[2 * i] : 0;
        uint8_t lo = (size_t)(2 * i + 1) < len ? (uint8_t)text[2 * i + 1] : 0;
        regs[i] = (uint16_t)((hi << 8) | lo);
    }
}

static void usage(void)
{
    fprintf(stderr, "usage: modbus_controller --port PATH [--baud N] [--slave N] [--sw ABCD] [--hw ABCD]"
                    " [--type TEXT] [--every-second] [--no-reply] [--reply-delay-ms N] [--reply-station N] [--log FILE]"
                    " [--max-seconds N] [--reg ADDR=VALUE]... [--log-frames] [--registers FILE] [--dump FILE]"
                    " [--dump-count N]\n");
}

enum { kMaxPresets = 256 };

/* "ADDR=VALUE", each decimal or 0x hex, both within 16 bits. */
static int parsePreset(const char *text, uint16_t *address, uint16_t *value)
{
    char *end = NULL;
    unsigned long a = strtoul(text, &end, 0);
    if (end == text || *end != '=' || a > 0xFFFF)
        return 0;
    const char *v = end + 1;
    unsigned long n = strtoul(v, &end, 0);
    if (end == v || *end != '\0' || n > 0xFFFF)
        return 0;
    *address = (uint16_t)a;
    *value = (uint16_t)n;
    return 1;
}

int main(int argc, char **argv)
{
    const char *port = NULL;
    const char *logPath = NULL;
    const char *sw = "1023";
    const char *hw = "2A01";
    const char *type = "TW-MC48V";
    int baud = 115200;
    int slave = 1;
    int everySecond = 0;
    int noReply = 0;
    int replyDelayMs = 0;
    int replyStation = -1;
    double maxSeconds = 60;
    int logFrames = 0;
    const char *registersPath = NULL;
    const char *dumpPath = NULL;
    int dumpCount = 8192;
    uint16_t presetAddress[kMaxPresets], presetValue[kMaxPresets];
    int presets = 0;

    static const struct option options[] = {
        {"port", required_argument, 0, 'p'},       {"baud", required_argument, 0, 'b'},
        {"slave", required_argument, 0, 's'},      {"sw", required_argument, 0, 'S'},
        {"hw", required_argument, 0, 'H'},         {"type", required_argument, 0, 'T'},
        {"every-second", no_argument, 0, 'e'},     {"no-reply", no_argument, 0, 'n'},
        {"reply-delay-ms", required_argument, 0, 'd'}, {"log", required_argument, 0, 'l'},
        {"max-seconds", required_argument, 0, 'm'}, {"reg", required_argument, 0, 'r'},
        {"log-frames", no_argument, 0, 'f'},       {"registers", required_argument, 0, 'R'},
        {"dump", required_argument, 0, 'D'},       {"dump-count", required_argument, 0, 'C'},
        {"reply-station", required_argument, 0, 'a'}, {0, 0, 0, 0}};
    int opt;
    while ((opt = getopt_long(argc, argv, "", options, NULL)) != -1) {
        switch (opt) {
        case 'p': port = optarg; break;
        case 'b': baud = atoi(optarg); break;
        case 's': slave = atoi(optarg); break;
        case 'S': sw = optarg; break;
        case 'H': hw = optarg; break;
        case 'T': type = optarg; break;
        case 'e': everySecond = 1; break;
        case 'n': noReply = 1; break;
        case 'd': replyDelayMs = atoi(optarg); break;
        case 'l': logPath = optarg; break;
        case 'm': maxSeconds = atof(optarg); break;
        case 'r':
            if (presets >= kMaxPresets || !parsePreset(optarg, &presetAddress[presets], &presetValue[presets])) {
                usage();
                return 2;
            }
            ++presets;
            break;
        case 'f': logFrames = 1; break;
        case 'R': registersPath = optarg; break;
        case 'D': dumpPath = optarg; break;
        case 'C': dumpCount = atoi(optarg); break;
        case 'a': replyStation = atoi(optarg); break;
        default: usage(); return 2;
        }
    }
    if (!port || slave < 0 || slave > 247 || strlen(sw) != 4 || strlen(hw) != 4 || strlen(type) > 32
        || dumpCount < 1 || dumpCount > kIdentityFirst || replyStation > 247) {
        usage();
        return 2;
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    struct sigaction dumpAction;
    memset(&dumpAction, 0, sizeof dumpAction);
    dumpAction.sa_handler = onDumpSignal;
    sigaction(SIGUSR1, &dumpAction, NULL);

    FILE *log = logPath ? fopen(logPath, "a") : NULL;
    if (logPath && !log) {
        perror("log");
        return 1;
    }

    modbus_t *ctx = modbus_new_rtu(port, baud, 'N', 8, 1);
    if (!ctx) {
        perror("modbus_new_rtu");
        return 1;
    }
    modbus_set_slave(ctx, slave);
    modbus_set_indication_timeout(ctx, 0, 100000); /* wake up to look at the stop flag and the clock */
    if (modbus_connect(ctx) == -1) {
        fprintf(stderr, "connect %s: %s\n", port, modbus_strerror(errno));
        modbus_free(ctx);
        return 1;
    }
    modbus_mapping_t *map = modbus_mapping_new(0, 0, 0x10000, 0);
    if (!map) {
        fprintf(stderr, "mapping: %s\n", modbus_strerror(errno));
        modbus_close(ctx);
        modbus_free(ctx);
        return 1;
    }
    /* Parameter i lives in registers 2i (low half) and 2i + 1 (high half): give each a recognisable value. */
    for (int i = 0; i < kParameterRegisters; ++i)
        map->tab_registers[i] = (uint16_t)(i % 2 == 0 ? 1000 + i / 2 : 0);
    if (registersPath && !loadRegisters(registersPath, map->tab_registers, kIdentityFirst)) {
        fprintf(stderr, "registers %s: not read\n", registersPath);
        modbus_mapping_free(map);
        modbus_close(ctx);
        modbus_free(ctx);
        return 2;
    }
    for (int i = 0; i < presets; ++i)
        map->tab_registers[presetAddress[i]] = presetValue[i];

    uint16_t swRegs[2], hwRegs[2], typeRegs[16];
    putChars(swRegs, sw, 2);
    putChars(hwRegs, hw, 2);
    putChars(typeRegs, type, 16);

    printf("ready %s slave %d\n", port, slave);
    fflush(stdout);

    const double start = nowSeconds();
    long seen = 0;
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    int exitCode = 0;
    while (!g_stop && nowSeconds() - start < maxSeconds) {
        if (g_dumpWanted) {
            g_dumpWanted = 0;
            dumpRegisters(dumpPath, map->tab_registers, dumpCount);
        }
        int rc = modbus_receive(ctx, query);
        if (rc == -1) {
            if (errno == ETIMEDOUT)
                continue;
            if (errno == ECONNRESET || errno == EIO || errno == EBADF) {
                if (log) { fprintf(log, "link lost\n"); fflush(log); }
                exitCode = 3;
                break;
            }
            /* A garbled request (bad CRC, unknown function): libmodbus has flushed the line already. */
            if (log) { fprintf(log, "bad %s\n", modbus_strerror(errno)); fflush(log); }
            continue;
        }
        if (rc == 0) {
            if (log) { fprintf(log, "other slave=%d\n", query[0]); fflush(log); }
            continue;
        }
        ++seen;
        const int fn = query[1];
        const int addr = rc >= 6 ? (query[2] << 8) | query[3] : -1;
        const int count = rc >= 6 ? (query[4] << 8) | query[5] : -1;
        int reply = !noReply && (!everySecond || seen % 2 == 0);

        /* Put the identity table entry of this request's start address over the top of the image. */
        memset(&map->tab_registers[kIdentityFirst], 0, kIdentityCount * sizeof(uint16_t));
        if (fn == 3 && addr == 0xFFEE)
            memcpy(&map->tab_registers[0xFFEE], swRegs, sizeof swRegs);
        else if (fn == 3 && addr == 0xFFED)
            memcpy(&map->tab_registers[0xFFED], hwRegs, sizeof hwRegs);
        else if (fn == 3 && addr == 0xFFEC)
            memcpy(&map->tab_registers[0xFFEC], typeRegs, sizeof typeRegs);

        if (log) {
            fprintf(log, "req n=%ld slave=%d fn=%d addr=0x%04X count=%d reply=%s\n", seen, query[0], fn,
                    addr < 0 ? 0 : addr, count, reply ? "yes" : "no");
            if (logFrames) {
                /* modbus_receive leaves the CRC in place: rc counts the whole frame. */
                fprintf(log, "frame ");
                for (int i = 0; i < rc; ++i)
                    fprintf(log, "%02x", query[i]);
                fprintf(log, "\n");
            }
            fflush(log);
        }
        if (!reply)
            continue;
        if (replyDelayMs > 0)
            usleep((useconds_t)replyDelayMs * 1000);
        /* The reply takes its station from the request it answers. */
        if (replyStation >= 0)
            query[0] = (uint8_t)replyStation;
        if (modbus_reply(ctx, query, rc, map) == -1 && log) {
            fprintf(log, "reply failed %s\n", modbus_strerror(errno));
            fflush(log);
        }
        if (fn == 6 || fn == 16)
            dumpRegisters(dumpPath, map->tab_registers, dumpCount);
    }
    dumpRegisters(dumpPath, map->tab_registers, dumpCount);

    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    if (log)
        fclose(log);
    return exitCode;
}
