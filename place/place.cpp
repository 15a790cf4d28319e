// The one sequence of putting a file in place, which every system takes:
// look, create, give rights, write, flush, give the name, clean up. Where
// the systems differ inside a step, it is said here once. Interruptions
// are held from the moment a hidden name is about to exist: on Linux when
// the named temporary is created, or, on the unnamed way, when the
// naming step links the hidden name; on Windows when the temporary, hidden
// from its creation, is created. The Windows naming step also gives the
// temporary the input's mark and the old file's attributes before the
// rename, since both go with the file through its own handle.
#include "place/place.h"

#include "place/steps.h"

Placed place_file(const char *name, const unsigned char *data, std::size_t length, Way way) {
    PlaceState *placing = place_look(name);
    if (placing == nullptr) {
        return Placed::kCannotCreate;
    }
    Placed result = Placed::kInPlace;
    if (!place_create(*placing, way)) {
        result = Placed::kCannotCreate;
    } else if (!place_give_rights(*placing) || !place_write(*placing, data, length) ||
               !place_flush(*placing)) {
        result = Placed::kCannotWrite;
    } else {
        result = place_give_name(*placing);
    }
    place_clean_up(*placing);
    return result;
}
