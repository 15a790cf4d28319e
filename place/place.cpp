#include "place/place.h"

#include "place/steps.h"

Placed place_file(const char *name, const unsigned char *data, std::size_t length, Ways ways) {
    PlaceState *placing = place_look(name);
    if (placing == nullptr) {
        return Placed::kCannotCreate;
    }
    Placed result = Placed::kInPlace;
    if (!place_create(*placing, ways == Ways::kNamedOnly)) {
        result = Placed::kCannotCreate;
    } else if (!place_give_rights(*placing) || !place_write(*placing, data, length) ||
               !place_flush(*placing)) {
        result = Placed::kCannotWrite;
    } else {
        result = place_give_name(*placing);
    }
    place_clean_up(*placing, result == Placed::kInPlace);
    return result;
}
