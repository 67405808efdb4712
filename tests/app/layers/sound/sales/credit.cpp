#include "debts/debts.h"
#include "platform/error.h"
#include "sales/internal.h"
#include "internal.h"
#include <fmt/format.h>
