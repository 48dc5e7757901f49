#include "host/module_handle.h"

void *moduleHandle = nullptr;
