// Reaches out of its folder.
#include "../debts/internal.h"
