#include "thumb/thumbnail.h"

#include <cstring>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "picture/header.h"

namespace {

// The kinds decoded, by the header's type, the loader of each, and the
// bytes a whole picture of the kind ends with: only these three, so that
// no other loader ever sees a byte of the input. The loaders show a
// picture cut short as far as it goes, so its end is checked first: a
// PNG ends with its IEND chunk, a JPEG with the EOI marker, a GIF with
// its trailer.
struct Decoder {
    const char *type;
    const char *loader;
    const char *ending;
    std::size_t ending_size;
};
constexpr char kPngEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
constexpr char kJpegEnd[] = "\xff\xd9";
constexpr char kGifEnd[] = "\x3b";
constexpr Decoder kDecoders[] = {
    {"image/png", "image/png", kPngEnd, sizeof kPngEnd - 1},
    {"image/jpeg", "image/jpeg", kJpegEnd, sizeof kJpegEnd - 1},
    {"image/gif", "image/gif", kGifEnd, sizeof kGifEnd - 1},
};

const Decoder *decoder_of(const char *type) {
    for (const Decoder &decoder : kDecoders) {
        if (g_ascii_strcasecmp(type, decoder.type) == 0) {
            return &decoder;
        }
    }
    return nullptr;
}

bool ends_whole(const Decoder &decoder, const unsigned char *picture, std::size_t length) {
    return length >= decoder.ending_size && std::memcmp(picture + length - decoder.ending_size,
                                                        decoder.ending, decoder.ending_size) == 0;
}

struct Decoding {
    int edge;
    bool too_large;
};

// Called once the decoder has read the picture's size, before it makes
// room for a pixel: a size of 0 stops it there.
void on_size_prepared(GdkPixbufLoader *loader, gint width, gint height, gpointer data) {
    auto *decoding = static_cast<Decoding *>(data);
    int fitted_width = 0;
    int fitted_height = 0;
    if (!fitted_size(width, height, decoding->edge, fitted_width, fitted_height)) {
        decoding->too_large = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    } else if (fitted_width != width || fitted_height != height) {
        gdk_pixbuf_loader_set_size(loader, fitted_width, fitted_height);
    }
}

// The picture as shown: turned as its EXIF orientation says, within the
// edge. A new reference, or null.
GdkPixbuf *shown(GdkPixbuf *decoded, int edge) {
    GdkPixbuf *turned = gdk_pixbuf_apply_embedded_orientation(decoded);
    if (turned == nullptr) {
        return nullptr;
    }
    int width = 0;
    int height = 0;
    const int decoded_width = gdk_pixbuf_get_width(turned);
    const int decoded_height = gdk_pixbuf_get_height(turned);
    if (!fitted_size(decoded_width, decoded_height, edge, width, height)) {
        g_object_unref(turned);
        return nullptr;
    }
    if (width == decoded_width && height == decoded_height) {
        return turned;
    }
    // A loader that decodes at one size only leaves the scaling here.
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(turned, width, height, GDK_INTERP_BILINEAR);
    g_object_unref(turned);
    return scaled;
}

Thumbnail decode(GdkPixbufLoader *loader, const Header &header, const unsigned char *picture,
                 int edge, unsigned char *&png, std::size_t &png_size) {
    Decoding decoding{edge, false};
    (void)g_signal_connect_data(loader, "size-prepared",
                                reinterpret_cast<GCallback>(on_size_prepared), &decoding, nullptr,
                                G_CONNECT_DEFAULT);
    GError *error = nullptr;
    bool decoded = gdk_pixbuf_loader_write(loader, picture, header.length, &error) != FALSE;
    g_clear_error(&error);
    // Closed whatever the write said: the close frees what the loader holds.
    decoded = gdk_pixbuf_loader_close(loader, decoded ? &error : nullptr) != FALSE && decoded;
    g_clear_error(&error);
    if (decoding.too_large) {
        return Thumbnail::kTooLarge;
    }
    GdkPixbuf *decoded_pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (decoded_pixbuf == nullptr) {
        return Thumbnail::kUndecodable;
    }
    GdkPixbuf *thumbnail = shown(decoded_pixbuf, edge);
    if (thumbnail == nullptr) {
        return Thumbnail::kNoMemory;
    }
    gchar *buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(thumbnail, &buffer, &size, "png", &error,
                                                 static_cast<char *>(nullptr)) != FALSE;
    g_clear_error(&error);
    g_object_unref(thumbnail);
    if (!saved) {
        return Thumbnail::kNoMemory;
    }
    png = reinterpret_cast<unsigned char *>(buffer);
    png_size = size;
    return Thumbnail::kMade;
}

} // namespace

const char *thumbnail_reason(Thumbnail result) {
    switch (result) {
    case Thumbnail::kMade:
        break;
    case Thumbnail::kNoPicture:
        return "the input holds no DreamKey picture";
    case Thumbnail::kEmpty:
        return "the picture is empty";
    case Thumbnail::kCutShort:
        return "the picture is cut short";
    case Thumbnail::kUnknownKind:
        return "the picture is of a kind that is not shown";
    case Thumbnail::kTooLarge:
        return "the picture claims too many pixels";
    case Thumbnail::kUndecodable:
        return "the picture cannot be decoded";
    case Thumbnail::kNoMemory:
        return "out of memory";
    case Thumbnail::kNotConfined:
        return "the decoder could not be confined";
    }
    return "a thumbnail was made";
}

const char *decoder_for(const char *type) {
    const Decoder *decoder = decoder_of(type);
    return decoder != nullptr ? decoder->loader : nullptr;
}

bool fitted_size(int width, int height, int edge, int &fitted_width, int &fitted_height) {
    if (width <= 0 || height <= 0 || edge <= 0 ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
            kMostPixels) {
        return false;
    }
    fitted_width = width;
    fitted_height = height;
    if (width > edge || height > edge) {
        // The longer side becomes the edge, the other keeps the aspect,
        // rounded to the nearest pixel.
        const long long longer = width > height ? width : height;
        fitted_width = static_cast<int>((2LL * width * edge + longer) / (2LL * longer));
        fitted_height = static_cast<int>((2LL * height * edge + longer) / (2LL * longer));
        fitted_width = fitted_width > 0 ? fitted_width : 1;
        fitted_height = fitted_height > 0 ? fitted_height : 1;
    }
    return true;
}

Thumbnail make_thumbnail(const unsigned char *file, std::size_t size, int edge,
                         BeforeDecoding before, void *context, unsigned char *&png,
                         std::size_t &png_size) {
    png = nullptr;
    png_size = 0;
    Header header{};
    if (size < kHeaderSize || !read_header(file, header)) {
        return Thumbnail::kNoPicture;
    }
    if (header.length == 0) {
        return Thumbnail::kEmpty;
    }
    if (size - kHeaderSize < header.length) {
        return Thumbnail::kCutShort;
    }
    Description type;
    const Decoder *decoder = decoder_of(header_type(header, type));
    if (decoder == nullptr) {
        return Thumbnail::kUnknownKind;
    }
    const unsigned char *picture = file + kHeaderSize;
    if (!ends_whole(*decoder, picture, header.length)) {
        return Thumbnail::kCutShort;
    }
    GError *error = nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_mime_type(decoder->loader, &error);
    g_clear_error(&error);
    if (loader == nullptr) {
        return Thumbnail::kUnknownKind;
    }
    Thumbnail result = Thumbnail::kNotConfined;
    if (before == nullptr || before(context)) {
        result = decode(loader, header, picture, edge, png, png_size);
    } else {
        (void)gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return result;
}
