/*
 * Parses three decimal numbers in turn, giving up at the first that differs from its expected
 * value.
 */
#include "place/linux_ids.h"

bool is_identity_map(const char *text) {
    const unsigned long want[] = {0, 0, 4294967295UL};
    for (const unsigned long number : want) {
        while (*text == ' ') {
            ++text;
        }
        // Without this check a missing number would leave got at 0 and match a wanted 0.
        if (*text < '0' || *text > '9') {
            return false;
        }
        unsigned long got = 0;
        for (; *text >= '0' && *text <= '9' && got <= want[2]; ++text) {
            got = got * 10U + static_cast<unsigned long>(*text - '0');
        }
        if (got != number) {
            return false;
        }
    }
    return text[0] == '\n' && text[1] == '\0';
}
