/*
 * Returns the header's version constant through an out-of-line function.
 */
#include "version.h"
namespace kavoru::server {
const char* version() { return kVersion; }
}
