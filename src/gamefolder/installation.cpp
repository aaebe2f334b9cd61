#include "installation.h"
void checkGameFolder() {}
