/* Debian's libstb holds the compiled PNG writer for Linux; the Windows build
   compiles it from the same header. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
