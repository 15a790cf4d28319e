/*
 * Takes one file through the os layer's steps in a fixed order. The first step that fails settles
 * the result and skips the later ones, but clean-up still runs once the look has succeeded.
 */
#include "place/place.h"

#include "os/os.h"

Placed put_in_place(const char *name, const unsigned char *data, std::size_t length, Ways ways) {
    Placing *placing = os_look_at_name(name);
    if (placing == nullptr) {
        return Placed::kCannotCreate;
    }
    Placed result = Placed::kInPlace;
    if (!os_create_file(*placing, ways == Ways::kNamedOnly)) {
        result = Placed::kCannotCreate;
    } else if (!os_give_rights(*placing) || !os_write_file(*placing, data, length) ||
               !os_flush_file(*placing)) {
        result = Placed::kCannotWrite;
    } else {
        result = os_name_file(*placing);
    }
    os_clean_up(*placing, result == Placed::kInPlace);
    return result;
}
