/* The least a start can do before its first port write: read the settings file beside the
 * program, take the port address and the start byte from it, and write one card line. The
 * yardstick of the start and resume figures of scripts/measure. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long value_of(const char* text, const char* key, long fallback, int base) {
    const char* at = strstr(text, key);
    return at ? strtol(at + strlen(key), NULL, base) : fallback;
}

int main(int argc, char** argv) {
    (void)argc;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 16);
    if (n <= 0) return 1;
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    strcpy(slash ? slash + 1 : path, "kanalwerk.dat");
    char text[65536] = "";
    FILE* file = fopen(path, "rb");
    if (file) {
        text[fread(text, 1, sizeof text - 1, file)] = '\0';
        fclose(file);
    }
    const long port = value_of(text, "Port=", 0x378, 16);
    const char* state = argv[1] && strncmp(argv[1], "-state:", 7) == 0 ? argv[1] + 7 : NULL;
    const long byte = state ? strtol(state, NULL, 10) : value_of(text, "Default=", 0, 10);
    char channels[9] = "........";
    for (int i = 0; i < 8; ++i)
        if (byte & (1L << i)) channels[i] = '#';
    fprintf(stderr, "card %04lX <- %ld [%s]\n", port & 0xFFFF, byte & 0xFF, channels);
    return 0;
}
