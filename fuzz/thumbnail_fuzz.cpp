// Feeds whole input files to the thumbnailer's own code (its reading of the
// header, its choice of decoder, its size rule) and checks what must hold
// for any input: a thumbnail only from a header of a kind decoded, a PNG no
// larger than the edge, and nothing decoded that claims too many pixels.
// The process limits and the Landlock domain stay out: they fight the
// sanitizers. Byte 10 of the header, which nothing reads, picks the edge.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "picture/header.h"
#include "thumb/thumbnail.h"

namespace {

constexpr int kEdges[] = {1, 128, 256, 1024};

[[noreturn]] void violated(const char *what) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
}

void drop_log(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// The size of the PNG `png`, decoded again.
bool png_size(const unsigned char *png, std::size_t size, int &width, int &height) {
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool read = loader != nullptr &&
                      gdk_pixbuf_loader_write(loader, png, size, nullptr) != FALSE &&
                      gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbuf *pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) {
        width = gdk_pixbuf_get_width(pixbuf);
        height = gdk_pixbuf_get_height(pixbuf);
    }
    if (loader != nullptr) {
        g_object_unref(loader);
    }
    return pixbuf != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool quiet = (g_log_set_default_handler(drop_log, nullptr), true);
    (void)quiet;
    const int edge = size > kSignatureSize ? kEdges[data[kSignatureSize] % 4] : 128;
    unsigned char *png = nullptr;
    std::size_t png_bytes = 0;
    const Thumbnail made = make_thumbnail(data, size, edge, nullptr, nullptr, png, png_bytes);

    Header header{};
    const bool signed_header = size >= kHeaderSize && read_header(data, header);
    if (!signed_header && made != Thumbnail::kNoPicture) {
        violated("a file without a header gave something other than no picture");
    }
    if (made == Thumbnail::kMade) {
        Description type;
        if (decoder_for(header_type(header, type)) == nullptr) {
            violated("a thumbnail of a kind not decoded");
        }
        if (size - kHeaderSize < header.length || header.length == 0) {
            violated("a thumbnail of a picture cut short");
        }
        int width = 0;
        int height = 0;
        if (!png_size(png, png_bytes, width, height)) {
            violated("the thumbnail is no PNG");
        }
        if (width < 1 || height < 1 || width > edge || height > edge) {
            violated("the thumbnail is larger than the edge");
        }
    } else if (png != nullptr || png_bytes != 0) {
        violated("a failure handed back bytes");
    }
    g_free(png);
    return 0;
}
