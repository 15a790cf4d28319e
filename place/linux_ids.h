// How Linux shows a user namespace's id maps (/proc/PID/gid_map): plain
// code every build compiles, so that the tests reach it on any host.
#ifndef VANTREL_PLACE_LINUX_IDS_H
#define VANTREL_PLACE_LINUX_IDS_H

/// True when `text`, the whole of a gid_map, is the map of the initial user
/// namespace, which takes every id as it is: one line of the three numbers
/// 0, 0 and 4294967295, each after any number of blanks (the kernel pads
/// them to ten places), and the line's end. A further word or a second line
/// is another map.
bool is_identity_map(const char *text);

#endif
