// The thumbnailer's run: vantrel-thumbnailer -s SIZE INPUT OUTPUT.
#ifndef VANTREL_THUMB_THUMBNAILER_H
#define VANTREL_THUMB_THUMBNAILER_H

/// Writes to OUTPUT a PNG of the picture the VMS file INPUT holds, at most
/// SIZE pixels a side, decoded in a confined child. Returns the exit
/// status: 0 for a thumbnail written, 1 otherwise, with one line on
/// standard error that says why; OUTPUT is then as it was found.
int run_thumbnailer(int argc, char **argv);

#endif
