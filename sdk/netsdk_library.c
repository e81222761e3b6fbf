/* The shared library's own translation unit: the SDK itself comes from the module
 * libraries linked in whole. Compiled as C so the public header is checked as C too. */
#include <netsdk/netsdk.h>
