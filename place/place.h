// Putting a file in place: one sequence of steps, the same on every system;
// each system carries the steps out its own way (place/steps.h).
#ifndef VANTREL_PLACE_PLACE_H
#define VANTREL_PLACE_PLACE_H

#include <cstddef>

/// How putting a file in place ended.
enum class Placed {
    kInPlace,      // the file is in place, whole
    kCannotCreate, // no file could be made or named; nothing changed
    kCannotWrite,  // the bytes could not be written or flushed; nothing changed
};

/// The way the new file is made.
enum class Way {
    kUnnamed, // an unnamed file where the system offers one, else the named way
    kNamed,   // a temporary under a hidden name, the way every system offers
};

/// Puts `length` bytes of `data` into the current directory under `name` (a
/// plain name, no path), whole or not at all, in these steps:
///   look at what stands under the name (once: what was there then is what
///     may be replaced, and what the new file's rights are judged from);
///   create the new file, unnamed or under a hidden name, the way chosen
///     here, before any byte is written;
///   give it its rights;
///   write the bytes;
///   flush them to the disk, where the file replaces another;
///   put it in place under the name, in one step;
///   clean up what is left of the steps, whatever happened.
/// A replaced file grants no one more than the old one did; a new name gets
/// what any new file gets. Whatever fails, and whatever signal arrives but a
/// kill, the folder then holds the old entry or the whole new file, and
/// no temporary file.
Placed place_file(const char *name, const unsigned char *data, std::size_t length,
                  Way way = Way::kUnnamed);

#endif
