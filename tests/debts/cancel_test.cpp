// Cancelling a debt over real HTTP: what stops it (payments in force, a sale
// not returned), what does not (voided and opening payments), the note it
// leaves, and its permission with the one-time approval.
#include <fmt/format.h>

#include "debts_fixture.h"
#include "team/team.h"

namespace dremo::testing {
namespace {

// Sends cancels over HTTP and reads the debt back from the table, so a test can check both the
// answer and what was stored.
class DebtsCancel : public DebtsFixture {
 protected:
  // The reply comes back unchecked, since many of these tests expect a refusal. The extra headers
  // are there for the approval token.
  HttpReply cancel(std::int64_t debt, const std::string& reason, const TestServer::Account* who = nullptr,
                   std::vector<std::string> headers = {}) {
    return post(fmt::format("/api/debts/{}/cancel", debt), Json{{"reason", reason}}, who, std::move(headers));
  }
  // Takes the first row without a check, so the id must exist. All columns are read, which lets a
  // test hold the cancel's reply against the full stored record.
  Json debt_row(std::int64_t id) { return server.rows("SELECT * FROM debts WHERE id = ?1", id)[0]; }
};

TEST_F(DebtsCancel, NotesGainTheReasonOnTheirOwnLine) {
  Json body = on_account(customer("أمل"), 10'000);
  const std::int64_t plain = debt_id(body);
  body["notes"] = "  يدفع آخر الشهر ";
  // The same body with only the notes changed, so the two debts differ in nothing else.
  const std::int64_t noted = debt_id(body);

  auto cancelled = cancel(plain, "  أُدخل مرتين ");
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(cancelled.json()["cancelled"], 1);
  // With no notes before, the reason stands alone without a leading newline. Below, existing notes
  // are kept and the reason follows on a second line.
  EXPECT_EQ(cancelled.json()["notes"], "ملغى: أُدخل مرتين");
  EXPECT_EQ(cancelled.json(), debt_row(plain));
  ASSERT_EQ(cancel(noted, "خطأ").status, 200);
  EXPECT_EQ(debt_row(noted)["notes"], "يدفع آخر الشهر\nملغى: خطأ");

  // Both cancels wrote a line; ordering by seq makes the first one the plain debt's. The log keeps
  // the id as text, hence the to_string.
  Json audit = server.rows("SELECT entity_id, before, after FROM audit_log WHERE action = 'debt.cancel' ORDER BY seq")[0];
  EXPECT_EQ(audit["entity_id"], std::to_string(plain));
  EXPECT_EQ(Json::parse(audit["before"].get<std::string>())["cancelled"], 0);
  EXPECT_EQ(Json::parse(audit["after"].get<std::string>())["notes"], "ملغى: أُدخل مرتين");

  // A second cancel is refused and must not add its reason to the notes.
  auto again = cancel(plain, "ثانية");
  EXPECT_EQ(error_of(again), "هذا الدين ملغى مسبقًا");
  EXPECT_EQ(debt_row(plain)["notes"], "ملغى: أُدخل مرتين");

  Json listed = get("/api/debts?status=cancelled").json();
  EXPECT_EQ(listed.size(), 2u);
  // Without a status filter the list leaves cancelled debts out, and this customer has no others.
  EXPECT_EQ(get("/api/debts").json().size(), 0u);
}

TEST_F(DebtsCancel, RefusedWhileMoneyOrASaleStandsOnTheDebt) {
  const std::int64_t c = customer("يوسف");
  const std::int64_t d = debt_id(on_account(c, 10'000));
  const std::int64_t payment = pay(d, Json{{"amount", 1'000}}).json()["payment"]["id"].get<std::int64_t>();
  EXPECT_EQ(error_of(cancel(d, "x")), "على هذا الدين دفعات؛ ألغِ الدفعات أولًا");
  // Voiding the payment lifts the first obstacle: the next refusal speaks of the sale, no longer
  // of payments.
  ASSERT_EQ(post(fmt::format("/api/payments/{}/void", payment), Json{{"reason", "خطأ"}}).status, 200);

  const std::int64_t sale = credit_sale(d, 10'000);
  EXPECT_EQ(error_of(cancel(d, "x")), "هذا الدين لبضاعة مباعة؛ أرجع البيع بدل إلغاء الدين");
  EXPECT_EQ(debt_row(d)["cancelled"], 0);
  // The flag is set directly in the table, without going through a return; it alone is enough to
  // let the cancel pass.
  server.exec("UPDATE sales SET returned = 1 WHERE id = ?1", sale);
  EXPECT_EQ(cancel(d, "أُرجع").status, 200);

  // Money paid before the debt was entered does not stop a cancel.
  Json opening = on_account(c, 20'000);
  // A debt of 20,000 carried over with 5,000 already paid: that amount does not count as a payment
  // that must be voided first.
  opening["opening"] = true;
  opening["paid_before"] = 5'000;
  const std::int64_t carried = debt_id(opening);
  EXPECT_EQ(cancel(carried, "x").status, 200);
  EXPECT_EQ(cancel(4'242, "x").status, 404);
}

TEST_F(DebtsCancel, VoidPermissionOrOneManagerApproval) {
  const std::int64_t d = debt_id(on_account(customer("ريم"), 10'000));
  EXPECT_EQ(cancel(d, "x", &viewer).status, 403);
  auto needs = cancel(d, "x", &employee);
  EXPECT_EQ(needs.status, 403);
  // The refusal names the missing permission, the same name the approval request below asks for.
  EXPECT_EQ(needs.json()["perm"], "debts.void");
  // The supervisor gets past the permission check, so the blank reason is what stops this one; a
  // reason of spaces counts as none.
  EXPECT_EQ(error_of(cancel(d, "   ", &supervisor)), "سبب الإلغاء مطلوب");
  EXPECT_EQ(debt_row(d)["cancelled"], 0);

  // The approver needs a stored PIN before an approval can be given, and it is kept only as a
  // hash.
  server.exec("UPDATE users SET pin_hash = ?1 WHERE id = ?2", *hash_password("246813"), admin.id);
  auto approval = post("/api/approvals", Json{{"perm", "debts.void"}, {"approver_id", admin.id}, {"pin", "246813"}},
                       &employee);
  ASSERT_EQ(approval.status, 200) << approval.body;
  // The employee asks for the approval and then sends its token with their own request.
  auto approved = cancel(d, "x", &employee, {"x-approval: " + approval.json()["token"].get<std::string>()});
  ASSERT_EQ(approved.status, 200) << approved.body;
  Json line = server.rows("SELECT actor, after FROM audit_log WHERE action = 'debt.cancel'")[0];
  // The log keeps both people apart: the actor is whoever sent the cancel, while the approver
  // stands inside the "after" record.
  EXPECT_EQ(line["actor"], "employee");
  EXPECT_EQ(Json::parse(line["after"].get<std::string>())["approved_by"], "admin");
}

}  // namespace
}  // namespace dremo::testing
