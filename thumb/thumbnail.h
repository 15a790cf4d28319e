// A thumbnail of the picture a VMS file holds: the header read as the
// extraction reads it, a decoder chosen by the header's type alone, and a
// PNG no larger than it will be shown.
#ifndef VANTREL_THUMB_THUMBNAIL_H
#define VANTREL_THUMB_THUMBNAIL_H

#include <cstddef>

// The largest edge a thumbnail is asked for: the standard's xx-large.
constexpr int kLargestEdge = 1024;
// The most pixels a picture may claim: decoded whole (PNG and GIF are) in
// four bytes a pixel, it stays well within the helper's memory limit.
constexpr unsigned long long kMostPixels = 4096ULL * 4096ULL;

enum class Thumbnail {
    kMade,
    kNoPicture,   // no header, or no signature
    kEmpty,       // a length of 0
    kCutShort,    // fewer bytes than the length says, or no end of its kind
    kUnknownKind, // a type no decoder here is trusted with
    kTooLarge,    // claims more pixels than kMostPixels
    kUndecodable, // the decoder refused the bytes
    kNoMemory,
    kNotConfined, // the caller's BeforeDecoding refused
};

/// One line that says why no thumbnail was made, without a byte of the
/// input in it.
const char *thumbnail_reason(Thumbnail result);

/// The decoder for a header's type ("image/png"): the type gdk-pixbuf
/// knows its loader by, or null for a kind not decoded.
const char *decoder_for(const char *type);

/// The size a `width` by `height` picture is shown at within an `edge`
/// square: the aspect kept, never scaled up, at least one pixel a side.
/// False when the picture claims more than kMostPixels, or no pixels.
bool fitted_size(int width, int height, int edge, int &fitted_width, int &fitted_height);

/// What make_thumbnail asks of its caller once the decoder is loaded and
/// before the first byte of the picture reaches it; false stops it.
using BeforeDecoding = bool (*)(void *context);

/// The PNG of the picture held by the VMS file `file` (`size` bytes), at
/// most `edge` pixels a side, into `png` (g_free it) and `png_size`.
Thumbnail make_thumbnail(const unsigned char *file, std::size_t size, int edge,
                         BeforeDecoding before, void *context, unsigned char *&png,
                         std::size_t &png_size);

#endif
