#include "configuration.h"
#include "platform.h"
void initConfiguration(void* dialog) { keepDialog(dialog); }
void applyConfiguration(void*) {}
