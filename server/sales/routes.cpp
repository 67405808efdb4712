// The sales area's route table.
#include "sales/internal.h"
#include "sales/sales.h"

namespace dremo {

// Binds each sales endpoint to its handler through `session_route`, handing the same server state
// to every one. The paths `returns` and `return` differ by one letter but lead to different
// handlers, `return_sale` and `return_whole_sale`, so keep them apart when editing.
Routes sales_routes(const ServerState& state) {
  Routes routes;
  routes.push_back(session_route("POST", "/api/sales", state, sales::create_sale));
  routes.push_back(session_route("GET", "/api/sales", state, sales::list_sales));
  routes.push_back(session_route("POST", "/api/sales/invoice", state, sales::create_invoice));
  routes.push_back(session_route("GET", "/api/sales/invoices/{id}", state, sales::get_invoice));
  routes.push_back(session_route("POST", "/api/sales/{id}/returns", state, sales::return_sale));
  routes.push_back(session_route("POST", "/api/sales/{id}/return", state, sales::return_whole_sale));
  routes.push_back(session_route("POST", "/api/sales/{id}/returns/preview", state, sales::preview_return));
  return routes;
}

}  // namespace dremo
