// The steps of putting a file in place, which place.cpp takes in its one
// order; each system supplies them in a file of its own (steps_linux.cpp,
// steps_windows.cpp), chosen by the build.
#ifndef VANTREL_PLACE_STEPS_H
#define VANTREL_PLACE_STEPS_H

#include <cstddef>

#include "place/place.h"

/// What the steps share: each system keeps a record of its own, one for the
/// process, since a run puts one file in place.
struct PlaceState;

/// Looks at what stands under `name`, once: whether something stands there,
/// and what a replacement may grant, judged from that one look. Null when
/// the name cannot take a file (a directory stands there, say).
PlaceState *place_look(const char *name);

/// Makes the new file, with no one's rights but the user's where it
/// replaces a file: unnamed, where `way` allows it and the system can give
/// such a file a name later, or else under a hidden name (the named way).
/// The way is chosen here, before any byte is written. False when no file could be
/// made, or when the folder could not take the hidden name away again.
bool place_create(PlaceState &placing, Way way);

/// Gives the new file the rights it keeps: a replacement no more than the
/// old file granted, narrower where that cannot be told; a new name what
/// any new file gets. False when that failed and the file must not be used.
bool place_give_rights(PlaceState &placing);

/// Writes all `length` bytes of `data` to the new file.
bool place_write(const PlaceState &placing, const unsigned char *data, std::size_t length);

/// Flushes the bytes to the disk where the file replaces another, so that a
/// power cut leaves the old file or the whole new one.
bool place_flush(const PlaceState &placing);

/// Puts the new file in place under the name, in one step: where a file
/// stood there when the tool looked, over whatever file stands there at
/// that moment, as the system's rename replaces; for a new name, only where
/// nothing stands there now, never over a file.
Placed place_give_name(PlaceState &placing);

/// Releases whatever the steps left open or made: a hidden name that did
/// not take the stored name goes, and every signal held meanwhile comes
/// through.
void place_clean_up(PlaceState &placing);

#endif
