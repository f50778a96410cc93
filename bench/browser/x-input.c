/* The browser benchmark's input on the X screen: a click or a keystroke sent through the XTEST
 * extension at once, from a process that is already running, so that the figure starts when the
 * input reaches the X server and not with a process of the benchmark's own starting up. Reads one
 * command a line from standard input and answers each with "sent <ms since the epoch>", the time
 * just before the press was sent:
 *   move X Y | click BUTTON | key KEYSYM_NAME | chord KEYSYM_NAME...   (on $DISPLAY)
 * A chord presses its keys in order and lets them go in reverse (Control_L equal: Ctrl+=). */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-input: no X display\n");
        return 1;
    }
    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        int x = 0;
        int y = 0;
        unsigned int button = 0;
        char name[64];
        double sent = 0;
        if (sscanf(line, "move %d %d", &x, &y) == 2) {
            sent = now_ms();
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        } else if (sscanf(line, "click %u", &button) == 1) {
            sent = now_ms();
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XFlush(display);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
        } else if (sscanf(line, "key %63s", name) == 1) {
            KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
            if (code == 0) {
                printf("error no key %s\n", name);
                fflush(stdout);
                continue;
            }
            sent = now_ms();
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XFlush(display);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
        } else if (strncmp(line, "chord ", 6) == 0) {
            KeyCode codes[8];
            int count = 0;
            for (char* word = strtok(line + 6, " \n"); word != NULL && count < 8;
                 word = strtok(NULL, " \n")) {
                codes[count] = XKeysymToKeycode(display, XStringToKeysym(word));
                if (codes[count++] == 0) {
                    count = -1;
                    break;
                }
            }
            if (count <= 0) {
                printf("error no chord\n");
                fflush(stdout);
                continue;
            }
            sent = now_ms();
            for (int i = 0; i < count; i++) {
                XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
            }
            XFlush(display);
            for (int i = count - 1; i >= 0; i--) {
                XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
            }
        } else {
            printf("error %s", line);
            fflush(stdout);
            continue;
        }
        XSync(display, False);
        printf("sent %.3f\n", sent);
        fflush(stdout);
    }
    return 0;
}
