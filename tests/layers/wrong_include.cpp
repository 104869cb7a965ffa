// Built against one library with a header of a layer that the library does
// not link: the build has to fail on that include.
#include WRONG_INCLUDE
