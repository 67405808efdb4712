// Payment terms as a request gives them, and the plan they make; the body
// field readers the debt routes share.
#include <limits>

#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/internal.h"

namespace dremo {

namespace {

// An optional integer that must fit T; null counts as absent.
template <typename T>
Input<std::optional<T>> opt_ranged(const Body& body, std::string_view key, std::string_view type_name) {
  auto value = body.opt_integer(key);
  if (!value) return std::unexpected(std::move(value.error()));
  // Two layers are unwrapped: the outer one failing is a read error, handed on unchanged, while an
  // empty inner one is a field that was not given and is no error.
  if (!*value) return std::optional<T>{};
  const std::int64_t v = **value;
  // The comparison is made in 64 bits, before the cast, because the cast would wrap: for a u32, -1
  // would become 4294967295 and 4294967296 would become 0.
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return std::unexpected(body_mismatch(fmt::format("{}: invalid value: integer `{}`, expected {}", key, v, type_name)));
  }
  return std::optional<T>(static_cast<T>(v));
}

}  // namespace

namespace debts {

// The order of the checks decides which error the client sees: an unreadable body or `reason`
// field is reported first, then a missing permission, and only a user holding `perm` learns that
// required_text refused the text.
Input<std::string> void_reason(const Request& request, const CurrentUser& user, Permission perm) {
  auto body = Body::read(request);
  if (!body) return std::unexpected(std::move(body.error()));
  auto text = body->text("reason");
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto allowed = require_perm(user, perm); !allowed) return std::unexpected(into_response(allowed.error()));
  auto reason = required_text(*text, "سبب الإلغاء");
  if (!reason) return std::unexpected(into_response(reason.error()));
  return std::move(*reason);
}

}  // namespace debts

// An absent field gives an empty optional, but text that parse_day_text cannot read is an error,
// so a mistyped date is not taken for no date.
Input<std::optional<Date>> read_date_field(const Body& body, std::string_view key) {
  auto text = body.opt_text(key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<Date>{};
  auto day = parse_day_text(**text);
  if (!day) {
    return std::unexpected(
        body_mismatch(fmt::format("{}: invalid value: \"{}\", expected a date written YYYY-MM-DD", key,
                                  sql::valid_utf8(**text))));
  }
  return std::optional<Date>(*day);
}

// Fields are read in a fixed order and the first bad one ends the reading. Only type and width are
// checked, even for fields the chosen plan ignores: an "open" plan with alert_day -1 is still
// refused. Which fields must be present is left to plan_from_terms.
Input<TermsBody> read_terms(const Body& body) {
  TermsBody terms;
  auto plan = body.opt_text("plan");
  if (!plan) return std::unexpected(std::move(plan.error()));
  terms.plan = std::move(*plan);
  auto monthly = body.opt_integer("monthly");
  if (!monthly) return std::unexpected(std::move(monthly.error()));
  terms.monthly = *monthly;
  auto alert = opt_ranged<std::uint32_t>(body, "alert_day", "u32");
  if (!alert) return std::unexpected(std::move(alert.error()));
  terms.alert_day = *alert;
  auto due = opt_ranged<std::uint32_t>(body, "due_day", "u32");
  if (!due) return std::unexpected(std::move(due.error()));
  terms.due_day = *due;
  auto year = opt_ranged<std::int32_t>(body, "first_year", "i32");
  if (!year) return std::unexpected(std::move(year.error()));
  terms.first_year = *year;
  auto month = opt_ranged<std::uint32_t>(body, "first_month", "u32");
  if (!month) return std::unexpected(std::move(month.error()));
  terms.first_month = *month;
  auto due_date = read_date_field(body, "due_date");
  if (!due_date) return std::unexpected(std::move(due_date.error()));
  terms.due_date = *due_date;
  return terms;
}

// A missing plan means installments, so such a body must still carry monthly, alert_day and
// due_day. An open plan keeps only due_date, and installments drop it.
Result<DebtPlan> plan_from_terms(const TermsBody& terms, Date today) {
  const std::string plan = terms.plan.value_or("installments");
  if (plan == "open") return DebtPlan{OpenTerms{.due_date = terms.due_date}};
  if (plan != "installments") return std::unexpected(ApiError::bad_request("طريقة السداد: أقساط أو على الحساب"));
  if (!terms.monthly) return std::unexpected(ApiError::bad_request("اكتب القسط الشهري، أو اختر «على الحساب»"));
  // The optionals are tested, not their values, so a 0 counts as given.
  if (!terms.alert_day || !terms.due_day) return std::unexpected(ApiError::bad_request("اختر يوم التنبيه ويوم الاستحقاق"));
  InstallmentTerms out{
      .skipped = {},
      .monthly = *terms.monthly,
      .alert_day = *terms.alert_day,
      .due_day = *terms.due_day,
      .first_year = 0,
      .first_month = 0,
  };
  // The first month is taken from the terms only when year and month are both given; one alone is
  // ignored and the month after today's is used.
  if (terms.first_year && terms.first_month) {
    out.first_year = *terms.first_year;
    out.first_month = *terms.first_month;
  } else {
    // Adding to a year_month carries the year, so December 2026 gives January 2027, and with no
    // day involved 31 January simply gives February.
    const date::year_month next = date::year_month{today.year(), today.month()} + date::months{1};
    out.first_year = static_cast<int>(next.year());
    out.first_month = static_cast<unsigned>(next.month());
  }
  return DebtPlan{std::move(out)};
}

}  // namespace dremo
