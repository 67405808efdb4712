// Reaches up to a later area.
#include "sales/sales.h"
