/* dms2adf: unpacks a DMS archive into a raw disk image with libvrax.
 *   cc dms2adf.c $(pkg-config --cflags --libs vrax) -o dms2adf
 *   ./dms2adf GAME.dms GAME.adf [password]
 * The exit status is the vrax result code (0 when the image is complete). */
#include <stdio.h>
#include <stdlib.h>
#include <vrax/vrax.h>

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s ARCHIVE IMAGE [PASSWORD]\n", argv[0]);
        return 64;
    }
    FILE *in = fopen(argv[1], "rb");
    if (in == NULL) return VRAX_OPEN_INPUT;
    static unsigned char archive[4 << 20]; /* more than any archive of 80 tracks can hold */
    size_t archive_size = fread(archive, 1, sizeof archive, in);
    fclose(in);

    vrax_session *session = vrax_session_new();
    if (session == NULL) return VRAX_NO_MEMORY;
    vrax_options options = {sizeof options, argc == 4 ? argv[3] : NULL, 0, 0};
    unsigned char *image = NULL;
    size_t image_size = 0;
    int result = vrax_unpack(session, archive, archive_size, &options, &image, &image_size);
    vrax_session_free(session);

    FILE *out = fopen(argv[2], "wb");
    int written = out != NULL && (image_size == 0 || fwrite(image, 1, image_size, out) == image_size);
    if (out != NULL && fclose(out) != 0) written = 0;
    if (!written && result == VRAX_OK) result = VRAX_WRITE_ERROR;
    vrax_free(image);
    if (result != VRAX_OK)
        fprintf(stderr, "%s: %s (%s)\n", argv[1], vrax_result_text(result), vrax_result_name(result));
    return result;
}
