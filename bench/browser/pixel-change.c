/* Waits for one pixel of the X screen to change colour, for the browser benchmark's "a page
 * change painted into the window": prints "ready RRGGBB" once it has the pixel's colour, then
 * "changed <ms since the epoch> RRGGBB" when it first differs (or "timeout"), reading the pixel
 * about every 0.2 ms. A native reader: ImageMagick's import takes 100 ms a read. With a colour,
 * it waits instead until the pixel is that colour, each channel within 8 (the page comes as JPEG).
 *   pixel-change X Y TIMEOUT_MS [RRGGBB]   (on $DISPLAY) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int near(unsigned long a, unsigned long b) {
    for (int shift = 0; shift < 24; shift += 8) {
        long d = (long)((a >> shift) & 0xFF) - (long)((b >> shift) & 0xFF);
        if (d < -8 || d > 8) {
            return 0;
        }
    }
    return 1;
}

static unsigned long pixel(Display* display, Window root, int x, int y) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == NULL) {
        return (unsigned long)-1;
    }
    unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return value;
}

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: pixel-change X Y TIMEOUT_MS [RRGGBB]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "pixel-change: no X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    int x = atoi(argv[1]);
    int y = atoi(argv[2]);
    double end = now_ms() + atof(argv[3]);
    int wanted = argc == 5;
    unsigned long target = wanted ? strtoul(argv[4], NULL, 16) : 0;
    unsigned long first = pixel(display, root, x, y);
    printf("ready %06lx\n", first);
    fflush(stdout);
    while (now_ms() < end) {
        unsigned long current = pixel(display, root, x, y);
        if (wanted ? current != (unsigned long)-1 && near(current, target) : current != first) {
            printf("changed %.3f %06lx\n", now_ms(), current);
            return 0;
        }
        usleep(200);
    }
    printf("timeout\n");
    return 1;
}
