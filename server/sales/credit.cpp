// The credit step. Credit sales need the customers and debts area.
#include "sales/credit.h"

namespace dremo::sales {

Input<CreditChoice> read_credit_choice(const Body&) { return CreditChoice{}; }

Result<CreditOutcome> record_credit_sale(sql::Connection&, const Clock&, const CurrentUser&, const CreditChoice&,
                                         std::span<const SoldLine>, std::int64_t, std::optional<std::int64_t>) {
  return std::unexpected(ApiError::internal("credit sales are not available yet"));
}

Result<DebtReturn> return_onto_debt(sql::Connection&, const Clock&, const CurrentUser&, std::int64_t, std::int64_t,
                                    std::int64_t, std::int64_t, std::int64_t, const ReturnRequest&) {
  return std::unexpected(ApiError::internal("credit returns are not available yet"));
}

Result<Json> debt_after_return(sql::Connection&, const Clock&, std::int64_t, std::int64_t) {
  return std::unexpected(ApiError::internal("credit returns are not available yet"));
}

}  // namespace dremo::sales
