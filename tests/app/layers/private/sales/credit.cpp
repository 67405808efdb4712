// Reaches into the debt area.
#include "debts/ledger.h"
