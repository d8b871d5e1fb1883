/* Modem lines for pseudo-terminals, preloaded into Wine by scripts/windows-suite (Linux only).
 *
 * Wine waits for serial events (WaitCommEvent, which QSerialPort's reader rests on) by polling the modem
 * lines with TIOCMGET, and gives the wait up when that fails. A pseudo-terminal has no modem lines (ENOTTY),
 * so a Windows program would never hear of bytes arriving on the null-modem pairs of the suite. For a
 * terminal that answers ENOTTY or EINVAL to a modem-line request, this answers instead: CTS, DSR and CD up,
 * DTR and RTS as last set. Every other request, and every real serial port, goes through unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>

static int driven[1024]; /* DTR and RTS per descriptor, as the program last set them */

int ioctl(int fd, unsigned long request, ...)
{
    static int (*next)(int, unsigned long, ...);
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (!next)
        next = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    const int result = next(fd, request, arg);
    if (result == 0 || (errno != ENOTTY && errno != EINVAL))
        return result;
    if (request != TIOCMGET && request != TIOCMSET && request != TIOCMBIS && request != TIOCMBIC)
        return result;
    const int saved = errno;
    struct termios t;
    if (fd < 0 || fd >= (int)(sizeof driven / sizeof driven[0]) || tcgetattr(fd, &t) != 0 || !arg) {
        errno = saved;
        return result;
    }
    const int lines = *(int *)arg & (TIOCM_DTR | TIOCM_RTS);
    switch (request) {
    case TIOCMGET: *(int *)arg = driven[fd] | TIOCM_CTS | TIOCM_DSR | TIOCM_CD; break;
    case TIOCMSET: driven[fd] = lines; break;
    case TIOCMBIS: driven[fd] |= lines; break;
    case TIOCMBIC: driven[fd] &= ~lines; break;
    }
    return 0;
}
