// Sales and returns: single sales and invoices of up to 100 lines, for cash
// or on a customer's debt, the invoice document, the sales of a day, and
// partial and whole returns with a preview that saves nothing.
#pragma once

#include "platform/route.h"
#include "platform/state.h"

namespace dremo {

// POST /api/sales, POST /api/sales/invoice, GET /api/sales/invoices/{id},
// GET /api/sales, POST /api/sales/{id}/returns, /api/sales/{id}/return and
// /api/sales/{id}/returns/preview.
Routes sales_routes(const ServerState& state);

}  // namespace dremo
