// How many processor cores this process may run on (its affinity, as
// taskset sets it), at least 1.
#pragma once

int UsableCores();
